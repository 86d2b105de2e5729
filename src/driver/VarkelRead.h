// The command line of varkel-read, the reader of listed goods items beside
// the tool: `MODEL COM|LAN PORT|HOST SPEED|PORT TIMEOUT goods|barcodes
// LISTFILE OUTFILE`. The first five arguments are the tool's, read by the
// tool's code; the run's frame (its turn, ERROR.PSN, its note while it runs,
// the exit status 0) is the tool's too. The kind and the list are checked
// before any link is opened, each failure an ERROR.PSN block: an invalid
// list asks the register nothing. The output file is written as the tool's
// read-outs write theirs: deleted first, then written whole, or not at all
// when the register holds none of the items or a read failed.
#pragma once

#include <string>
#include <vector>

#include "driver/RunFrame.h"

namespace varkel {

// `args` are the command-line arguments without the program's own path.
int RunVarkelRead(const std::vector<std::string>& args, const Console& console);

}  // namespace varkel
