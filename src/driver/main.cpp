#include <clocale>
#include <iostream>
#include <string>
#include <vector>

#include "driver/Varkel.h"
#include "platform/Console.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  platform::KeepRunningWhenConsoleGoes();
  std::vector<std::string> args(argv + 1, argv + argc);
  return varkel::RunVarkel(args, std::cout);
}
