// Setting and clearing environment variables of the running process, for
// tests that steer a library through its variables.
#pragma once

#include <string>

namespace platform {

// Sets `name` to `value`; an empty value removes the variable.
void SetEnvironmentValue(const std::string& name, const std::string& value);

}  // namespace platform
