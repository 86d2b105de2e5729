// A long-running program as a system service that the system starts, stops
// and restarts at boot: on Windows a service of the Service Control Manager
// (the SCM). On POSIX systems the service manager (systemd) needs nothing
// of the program: every call here refuses, naming the system's own way.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace platform {

struct ServiceDefinition {
  std::string name;          // the service's name, also its account's: "NT SERVICE\<name>"
  std::string display_name;  // what the system's lists show
  std::string description;
  // What the running program is started with after its own path; paths
  // keep every letter, whatever the ANSI code page.
  std::vector<std::filesystem::path> arguments;
  // The one folder the service's account may write (made when missing).
  std::filesystem::path state_folder;
};

// Throws std::runtime_error, saying what the system has instead, on a
// system without such services; on Windows does nothing.
void CheckServices();

// Registers the running program as the service `definition.name`, started
// with the system, running under a low-privilege account of its own (the
// service's virtual account), and sets `state_folder`'s access: the system,
// administrators and the installing account in full, the service's account
// to read and write, nobody else (the settings there may hold the API's
// token). Throws std::runtime_error saying why it could not (not an
// administrator, installed already, ...).
void InstallService(const ServiceDefinition& definition);

// Stops the service `name` when it runs, waiting up to `wait` for it, and
// removes it; its state folder stays. Throws std::runtime_error saying why
// it could not (not installed, not an administrator, ...).
void UninstallService(const std::string& name, std::chrono::milliseconds wait);

// For a process the SCM started as the service `name`: tells the SCM the
// service runs, runs `run`, and reports the service stopped with run's
// result. The SCM's stop and the system's shutdown become a stop request
// (StopRequest.h: "SERVICE_CONTROL_STOP", "SERVICE_CONTROL_SHUTDOWN"), the
// SCM told to wait up to `stop_wait` for the program to finish. Returns
// run's result; throws std::runtime_error when the process was not started
// by the SCM.
int RunService(const std::string& name, std::chrono::milliseconds stop_wait, const std::function<int()>& run);

}  // namespace platform
