#include "platform/Environment.h"

#include <cstdlib>

namespace platform {

// The C runtime's copy is what getenv reads; an empty value removes it.
void SetEnvironmentValue(const std::string& name, const std::string& value) { _putenv_s(name.c_str(), value.c_str()); }

}  // namespace platform
