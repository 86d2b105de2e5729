/*
 * Hands the command line to emulator::Main and returns its result as the exit code.
 */
#include "emulator/Cli.h"

int main(int argc, char** argv) { return emulator::Main(argc, argv); }
