/*
 * Passes the command-line arguments, minus the program name, to RunVarkel, prints its text to
 * stdout with a flush per piece, and returns its result.
 */
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "driver/Varkel.h"
#include "platform/CodePage.h"
#include "platform/Console.h"

int main(int argc, char** argv) {
  platform::UseSystemLocale();
  platform::KeepRunningWhenConsoleGoes();
  std::vector<std::string> args(argv + 1, argv + argc);
  return varkel::RunVarkel(args, [](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  });
}
