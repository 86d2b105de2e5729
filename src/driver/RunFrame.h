// The frame of one run of a program built on the tool's core (varkel,
// varkel-read): the turn in the working directory, the error file's object,
// the stop signals, the note of an unfinished run, the end of the run, and
// every exception caught. A program gives the frame its body, which checks
// the arguments and runs; the frame promises what the tool promises: the
// exit status is always 0, a run stopped at any moment never reads as a
// success, an exception leaves its console line and its ERROR.PSN block, and
// a run in which nothing was recorded leaves no ERROR.PSN.
//
// Two runs in one working directory take turns (the later one waits at most
// the time-out of its fifth argument, then records that the directory was
// taken). While a run goes on, ERROR.PSN says that it has not finished: that
// note takes the old file's place in one step. A run that cannot put the
// note in place asks the register nothing.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace varkel {

class TError;

// Takes the run's console text (standard output in the program). A plain
// function, not a stream: a run that starts no C++ stream spares the
// runtime's locale set-up, a large part of a short run's start.
using Console = std::function<void(std::string_view)>;

// What a program does in its turn, once the note of an unfinished run is in
// place: every failure is recorded in `blad`; an exception ends the run.
using RunBody = std::function<void(TError& blad, const Console& console)>;

// One run. `args` are the command-line arguments without the program's own
// path; the fifth, when it is a positive number, bounds the wait for the turn.
int RunInFrame(const std::vector<std::string>& args, const Console& console, const RunBody& body);

// A program's main(): the system's locale, a run that outlives its console,
// the arguments after the program's path, the console on standard output.
using Program = int (*)(const std::vector<std::string>& args, const Console& console);
int RunFromCommandLine(int argc, char** argv, Program program);

}  // namespace varkel
