#include "driver/Varkel.h"

int main(int argc, char** argv) { return varkel::RunFromCommandLine(argc, argv, varkel::RunVarkel); }
