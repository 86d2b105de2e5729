/*
 * Plays the child in process tests: the first argument picks one behaviour, and the result becomes
 * the exit code. Unknown words and a wrong argument count for `exit` or `chatter` fall through to
 * the usage line and code 2.
 */
#include "platform/testchild/TestChild.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <fstream>
#include <string>
#include <thread>

#include "platform/ChildProcess.h"
#include "platform/Folders.h"

namespace platform::testchild {

int Run(const std::vector<std::string>& arguments, const std::string& cwd) {
  const std::string what = arguments.empty() ? "" : arguments[0];
  if (what == "report") {
    std::cout << "cwd=" << cwd << "\n";
    for (const char* name : {"VARKEL_TEST_ADDED", "VARKEL_TEST_INHERITED"}) {
      const char* value = std::getenv(name);
      std::cout << name << "=" << (value != nullptr ? value : "(unset)") << "\n";
    }
    // Counts up to end of file, so the report goes no further while the writing end of a piped
    // input stays open.
    size_t input = 0;
    while (std::getchar() != EOF) ++input;
    std::cout << "stdin=" << input << "\n";
    for (size_t i = 1; i < arguments.size(); ++i) std::cout << "[" << arguments[i] << "]\n";
    // Flushed before the line on standard error, which keeps the order when both streams share one
    // pipe.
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
  if (what == "chatter" && arguments.size() == 2) {
    // Far more than a pipe holds, on both streams.
    const std::string line(99, 'x');
    // Each pass writes 100 bytes, newline included. With 400 the lines go to cerr, cout, cerr,
    // cout; with 250 there are three lines (250, 150, 50), all to cout.
    for (long i = std::atol(arguments[1].c_str()); i > 0; i -= 100) {
      (i % 200 == 0 ? std::cerr : std::cout) << line << '\n';
    }
    return 0;
  }
  if (what == "parent") {
    platform::ChildStart start;
    start.program = platform::ProgramFolder() / platform::ProgramFileName("platform_test_child");
    start.arguments = {"sleep"};
    start.directory = ".";
    platform::ChildProcess child;
    std::string failure;
    if (!child.Start(start, failure)) {
      std::cerr << failure << std::endl;
      return 3;
    }
    // The temporary stream closes at the end of this statement, so the number is in the file
    // before the long sleep and a waiting test can read it.
    std::ofstream("child.id") << child.Id() << "\n";
    std::this_thread::sleep_for(std::chrono::minutes(1));
    return 0;
  }
  std::cerr << "usage: report ARG... | exit N | sleep | stubborn | chatter BYTES | parent" << std::endl;
  return 2;
}

}  // namespace platform::testchild
