#include <clocale>
#include <iostream>
#include <string>
#include <vector>

#include "driver/Varkel.h"
#include "platform/Console.h"

int main(int argc, char** argv) {
  // Only what the run uses: the arguments' encoding and the system's
  // message texts. Loading every category costs more than a short run.
  std::setlocale(LC_CTYPE, "");
  std::setlocale(LC_MESSAGES, "");
  platform::KeepRunningWhenConsoleGoes();
  std::vector<std::string> args(argv + 1, argv + argc);
  return varkel::RunVarkel(args, std::cout);
}
