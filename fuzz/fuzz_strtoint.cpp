// The integer conversion of arguments and number fields: it either gives a
// number that prints back to an equivalent text or throws EConvertError.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/Exceptions.h"
#include "tools/StrToInt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const int32_t value = varkel::StrToInt(text);
    if (varkel::StrToInt(std::to_string(value)) != value) std::abort();
  } catch (const varkel::EConvertError& e) {
    // what() ends at the first zero byte of the text.
    const std::string expected = "'" + text + "' is not a valid integer value";
    if (std::string(e.what()) != expected.c_str()) std::abort();
  }
  return 0;
}
