// Paths that name something other than a file, for tests that the tool
// never waits on, reads, replaces or deletes such a thing: a FIFO (without a
// writer) or a Unix socket. Windows has neither in a folder; there nothing
// is made and the tests that need one are skipped.
#pragma once

#include <string>

namespace varkel::testkit {

enum class SpecialFileKind { kFifo, kSocket };

// Makes one at `path`; false when the system cannot.
bool MakeSpecialFile(SpecialFileKind kind, const std::string& path);

}  // namespace varkel::testkit
