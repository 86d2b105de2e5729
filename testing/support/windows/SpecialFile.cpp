#include "support/SpecialFile.h"

namespace varkel::testkit {

// Windows keeps pipes and sockets out of the folders.
bool MakeSpecialFile(SpecialFileKind, const std::string&) { return false; }

}  // namespace varkel::testkit
