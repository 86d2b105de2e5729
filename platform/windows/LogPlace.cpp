#include "platform/LogPlace.h"

#include <windows.h>

namespace platform {

// A service starts with no standard handles at all; a console program, or
// one whose starter redirects its output, has a standard error to write to.
LogPlace ServiceLogPlace() {
  LogPlace place;
  place.file = true;
  const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  place.standard_error = error != nullptr && error != INVALID_HANDLE_VALUE && ::GetFileType(error) != FILE_TYPE_UNKNOWN;
  return place;
}

}  // namespace platform
