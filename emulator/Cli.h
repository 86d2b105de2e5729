// The command line of varkel-emulator: serving (the default) and the
// seeding and inspection subcommands. docs/emulator.md describes it.
#pragma once

namespace emulator {

// Runs the whole program; gives the exit status.
int Main(int argc, char** argv);

}  // namespace emulator
