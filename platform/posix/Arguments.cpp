/*
 * Copies the arguments after argv[0] unchanged; an argc of 0 gives none.
 */
#include "platform/Arguments.h"

namespace platform {

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  if (argc < 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace platform
