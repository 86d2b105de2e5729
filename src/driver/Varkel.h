// The command-line driver: one run of the tool. It creates the error-file
// object first, checks and converts the arguments, opens the link, runs the
// one command on the register object, tears everything down in reverse order
// and writes ERROR.PSN when an error was recorded. Every exception ends the
// run here: its class name and message go to the console and, so that the
// calling program cannot take a cut-short run for a success, into ERROR.PSN
// as well. The exit status is always 0.
//
// Two runs in one working directory take turns (the later one waits at most
// its time-out, then records that the directory was taken). While a run goes
// on, ERROR.PSN says that it has not finished: that note takes the old
// file's place in one step, so that a run stopped from outside at any
// moment, even by SIGKILL, never reads as a success; a stop that can be
// caught names itself there. A run that cannot put the note in place (the
// path is no file of ours, the disk is full) asks the register nothing;
// every error file or exchange file that cannot be written has its console
// line.
#pragma once

#include <string>
#include <vector>

#include "driver/RunFrame.h"

namespace varkel {

// `args` are the command-line arguments without the program's own path.
int RunVarkel(const std::vector<std::string>& args, const Console& console);

}  // namespace varkel
