#include "app/HubCommand.h"

#include "base/PathText.h"
#include "platform/Folders.h"

namespace varkel::hub {

namespace {

// The arguments come as UTF-8 (platform/Arguments.h): a path is made of
// them as such, not byte for byte.
CLI::Option* AddSettings(CLI::App& app, HubCommand& command, const std::string& help) {
  return app.add_option_function<std::string>(
      "-s,--settings", [&command](const std::string& text) { command.settings = PathFromUtf8(text); }, help);
}

}  // namespace

void DefineCommandLine(CLI::App& app, HubCommand& command) {
  AddSettings(app, command, "the settings file (JSON)");
  app.add_option("--ready-file", command.ready_file, "once listening, write port=<n> to this file");
  app.add_option("--log-format", command.log_format, "the log's lines: text (key=value) or json (an object each)")
      ->check(CLI::IsMember({"text", "json"}));
  CLI::App* service = app.add_subcommand("service", "the hub as a Windows service");
  service->require_subcommand(1);
  const std::string settings_help = "the settings file (default " + Utf8(DefaultServiceSettings()) + ")";
  CLI::App* install =
      service->add_subcommand("install", "install the service, started with Windows, reading the settings file");
  AddSettings(*install, command, settings_help);
  service->add_subcommand("uninstall", "stop and remove the service; its settings and state stay");
  // What the Service Control Manager starts; hidden from --help.
  AddSettings(*service->add_subcommand("run", "")->group(""), command, settings_help);
}

void FinishCommandLine(const CLI::App& app, HubCommand& command) {
  const CLI::App* service = app.get_subcommand("service");
  if (!service->parsed()) {
    command.kind = HubCommand::Kind::kServe;
    if (command.settings.empty()) throw CLI::RequiredError("--settings");
    return;
  }
  if (service->get_subcommand("uninstall")->parsed()) {
    command.kind = HubCommand::Kind::kServiceUninstall;
    return;
  }
  command.kind =
      service->get_subcommand("install")->parsed() ? HubCommand::Kind::kServiceInstall : HubCommand::Kind::kServiceRun;
  command.settings = command.settings.empty() ? DefaultServiceSettings() : std::filesystem::absolute(command.settings);
}

std::filesystem::path DefaultServiceSettings() { return platform::DefaultStateFolder(kServiceName) / "hub.json"; }

}  // namespace varkel::hub
