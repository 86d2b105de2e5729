// A small program for the child-process tests, the same on every system:
// what it does is chosen by its first argument.
//   report ARG...   prints its working folder, two environment variables
//                   (VARKEL_TEST_ADDED, VARKEL_TEST_INHERITED), how many
//                   bytes its standard input held, then each ARG as [ARG],
//                   one a line, and a line on standard error
//   exit N          ends with exit code N
//   sleep           sleeps a minute
//   stubborn        the same, ignoring SIGTERM
//   chatter BYTES   writes about BYTES bytes in lines of 100, some on
//                   standard error
//   parent          starts a child of its own ("sleep") through
//                   platform::ChildProcess, writes that child's number to
//                   child.id in its working folder, and sleeps a minute
// and on POSIX alone:
//   descriptors     prints "fds=" and its open descriptors, comma-separated
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace platform::testchild {

// `arguments` in UTF-8 without the program's own name; `cwd` its working
// folder in UTF-8. Returns the exit code.
int Run(const std::vector<std::string>& arguments, const std::string& cwd);

}  // namespace platform::testchild
