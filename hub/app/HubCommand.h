// What varkel-hub was asked to do, from its command line: serve with a
// settings file (the default), or install, remove or be the Windows service
// (platform/Service.h). The service's settings file is an absolute path,
// since the service starts in the system's folder; without --settings it is
// hub.json in the hub's state folder (%ProgramData%\varkel on Windows),
// never beside the program, where a service may not write.
#pragma once

#include <CLI/CLI.hpp>

#include <filesystem>
#include <string>

namespace varkel::hub {

// The service's name, also its account's ("NT SERVICE\varkel-hub").
inline constexpr const char* kServiceName = "varkel-hub";

struct HubCommand {
  enum class Kind { kServe, kServiceInstall, kServiceUninstall, kServiceRun };
  Kind kind = Kind::kServe;
  std::filesystem::path settings;
  std::string ready_file;
  std::string log_format = "text";
};

// Puts the options and the `service install|uninstall|run` subcommands on
// `app`; parsing fills `command`.
void DefineCommandLine(CLI::App& app, HubCommand& command);

// After parsing: the kind, and the settings file's default and absolute
// path for the service. Throws CLI::RequiredError when serving without
// --settings.
void FinishCommandLine(const CLI::App& app, HubCommand& command);

// Where the service reads its settings unless told: hub.json in the state
// folder.
std::filesystem::path DefaultServiceSettings();

}  // namespace varkel::hub
