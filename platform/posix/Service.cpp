/*
 * Answers each service call by throwing the same std::runtime_error through one helper, without
 * looking at the arguments.
 */
#include "platform/Service.h"

#include <stdexcept>

namespace platform {
namespace {

// [[noreturn]] tells the compiler that RunService, which has an int result, needs no return
// statement.
[[noreturn]] void Refuse() {
  throw std::runtime_error(
      "service: Windows services only; on Linux systemd runs the hub (the varkel-hub.service unit of the package)");
}

}  // namespace

void CheckServices() { Refuse(); }

void InstallService(const ServiceDefinition&) { Refuse(); }

void UninstallService(const std::string&, std::chrono::milliseconds) { Refuse(); }

int RunService(const std::string&, std::chrono::milliseconds, const std::function<int()>&) { Refuse(); }

}  // namespace platform
