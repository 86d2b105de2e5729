#include "platform/testchild/TestChild.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

namespace platform::testchild {

int Run(const std::vector<std::string>& arguments, const std::string& cwd) {
  const std::string what = arguments.empty() ? "" : arguments[0];
  if (what == "report") {
    std::cout << "cwd=" << cwd << "\n";
    for (const char* name : {"VARKEL_TEST_ADDED", "VARKEL_TEST_INHERITED"}) {
      const char* value = std::getenv(name);
      std::cout << name << "=" << (value != nullptr ? value : "(unset)") << "\n";
    }
    size_t input = 0;
    while (std::getchar() != EOF) ++input;
    std::cout << "stdin=" << input << "\n";
    for (size_t i = 1; i < arguments.size(); ++i) std::cout << "[" << arguments[i] << "]\n";
    std::cout.flush();
    std::cerr << "on stderr" << std::endl;
    return 0;
  }
  if (what == "exit" && arguments.size() == 2) return std::atoi(arguments[1].c_str());
  if (what == "sleep" || what == "stubborn") {
    if (what == "stubborn") std::signal(SIGTERM, SIG_IGN);
    std::this_thread::sleep_for(std::chrono::minutes(1));
    return 0;
  }
  std::cerr << "usage: report ARG... | exit N | sleep | stubborn" << std::endl;
  return 2;
}

}  // namespace platform::testchild
