// varkel-hub: every register of a shop behind one local HTTP/JSON endpoint.
// Reads its settings, serves until a stop request (SIGTERM or SIGINT; on
// Windows Ctrl+C, Ctrl+Break, a closed console, or the Service Control
// Manager's stop when it runs as a service), then starts no queued
// command (they wait in the job journal for the next start) and closes idle
// connections at once, lets running commands finish within the grace
// period, stops the rest, and exits 0. A journal it cannot use (held by
// another hub, damaged, of a newer hub) stops it at the start, saying why.
// What it does goes to its log (Log.h), in the form --log-format names.
// `service install|uninstall` registers it as a Windows service, or removes
// it (HubCommand.h).
#include <CLI/CLI.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

#include "api/Api.h"
#include "desired/DesiredHost.h"
#include "desired/Reconciler.h"
#include "jobs/Hub.h"
#include "app/HubCommand.h"
#include "ops/Log.h"
#include "base/PathText.h"
#include "base/Settings.h"
#include "platform/Arguments.h"
#include "platform/Folders.h"
#include "platform/FreeMemory.h"
#include "platform/LogPlace.h"
#include "platform/Service.h"
#include "platform/StopRequest.h"
#include "varkel/Version.h"

namespace {

using varkel::hub::HubCommand;

int Serve(const HubCommand& command) {
  // The journal, the jobs' files and the log are the hub's alone, whatever
  // umask it was started with (a service unit sets its own as well).
  platform::KeepNewFilesPrivate();
  // Until the settings say where the log's file is, only standard error
  // hears what goes wrong.
  varkel::hub::LogOptions log_options;
  log_options.format = varkel::hub::ParseLogFormat(command.log_format);
  log_options.place = platform::ServiceLogPlace();
  const bool log_file = log_options.place.file;
  log_options.place.file = false;
  auto log = std::make_unique<varkel::hub::Log>(log_options);
  using varkel::hub::LogLevel;

  try {
    const auto program_dir = platform::ProgramFolder();
    varkel::hub::Settings settings = varkel::hub::LoadSettings(command.settings, program_dir);
    if (!std::filesystem::is_regular_file(settings.varkel)) {
      throw std::runtime_error("settings: the tool is not at " + varkel::hub::Utf8(settings.varkel));
    }
    if (!std::filesystem::is_regular_file(settings.posnet_lng)) {
      throw std::runtime_error("settings: posnet_pl.lng is not at " + varkel::hub::Utf8(settings.posnet_lng));
    }
    std::filesystem::create_directories(settings.work_dir);
    const auto grace = std::chrono::duration_cast<std::chrono::milliseconds>(settings.shutdown_grace);
    log_options.place.file = log_file;
    if (log_file) platform::MakeStateFolder(settings.state_dir);  // the log's file lives beside the journal
    log_options.folder = settings.state_dir;
    log_options.max_bytes = settings.log_max_bytes;
    log_options.files = settings.log_files;
    log = std::make_unique<varkel::hub::Log>(log_options);

    varkel::hub::Hub hub(std::move(settings));
    // The desired states' coordinator, woken by the hub's news; it goes
    // before the hub it submits to.
    varkel::hub::HubDesiredHost desired_host(hub);
    varkel::hub::Reconciler::Options desired_options;
    desired_options.drift_scan = hub.Config().drift_scan_hours;
    varkel::hub::Reconciler desired(hub.Records(), desired_host, desired_options);
    hub.Observe(desired.Listener());
    varkel::hub::Api api(hub, &desired);
    hub.Observe([&log = *log](const varkel::hub::JobNews& news) { log.Job(news); });
    api.WhenRefused([&log = *log](const varkel::hub::RefusalNews& news) { log.Refused(news); });
    // The desired states' news go to the log and the metrics from here,
    // before the coordinator starts.
    desired.Start();
    const int port = api.Bind();
    std::thread server([&api] { api.Serve(); });
    log->Note(LogLevel::kInfo, "listening on " + hub.Config().listen_host + ":" + std::to_string(port) + " with " +
                                   std::to_string(hub.Config().registers.size()) + " registers");
    if (!command.ready_file.empty()) {
      const std::filesystem::path ready = varkel::hub::PathFromUtf8(command.ready_file);
      std::filesystem::path temp = ready;
      temp += ".tmp";
      std::ofstream(temp) << "port=" << port << "\n";
      std::filesystem::rename(temp, ready);
    }

    const std::string request = platform::WaitForStopRequest();
    log->Note(LogLevel::kInfo, "stopping (" + request + ")");
    // Nothing waits out the grace but the running commands: queued ones
    // stay queued and idle connections close; callers waiting on a job
    // still get its outcome, or its queued state.
    hub.StopTaking();
    api.StopTaking();
    desired.Stop();
    hub.Shutdown(grace);
    api.Stop();
    server.join();
    log->Note(LogLevel::kInfo, "stopped");
    return 0;
  } catch (const std::exception& e) {
    log->Note(LogLevel::kError, e.what());
    // A service has no standard error: when its settings never said where
    // its log goes, the reason goes to the log's default place.
    if (command.kind == HubCommand::Kind::kServiceRun && log_file && !log_options.place.file) {
      try {
        log_options.place.file = true;
        log_options.folder = platform::DefaultStateFolder(varkel::hub::kServiceName);
        platform::MakeStateFolder(log_options.folder);
        varkel::hub::Log(log_options).Note(LogLevel::kError, e.what());
      } catch (const std::exception&) {
        // Nowhere left to tell.
      }
    }
    return 1;
  }
}

// The service is installed only with settings that load, so that it does
// not fail at its first start; the SCM waits for its stop as long as the
// grace lets running commands finish, and a little longer.
int InstallService(const HubCommand& command) {
  varkel::hub::LoadSettings(command.settings, platform::ProgramFolder());  // throws, naming the setting at fault
  platform::ServiceDefinition service;
  service.name = varkel::hub::kServiceName;
  service.display_name = "Varkel hub";
  service.description = "The shop's fiscal registers behind one local HTTP/JSON endpoint (varkel-hub)";
  service.arguments = {"service", "run", "--settings", command.settings};
  service.state_folder = platform::DefaultStateFolder(varkel::hub::kServiceName);
  platform::InstallService(service);
  std::cout << "installed the service " << service.name << " with the settings " << varkel::hub::Utf8(command.settings)
            << "; start it with: sc start " << service.name << "\n";
  return 0;
}

std::chrono::milliseconds StopWait(const HubCommand& command) {
  std::chrono::seconds grace{30};
  try {
    grace = varkel::hub::LoadSettings(command.settings, platform::ProgramFolder()).shutdown_grace;
  } catch (const std::exception&) {
    // Serve says what is wrong with the settings, in the log.
  }
  return grace + std::chrono::seconds(10);
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts. With an arena for each of the many handler
  // threads, what large answers freed stayed with the process, hundreds of
  // megabytes at a time; two serve the handlers' short bursts as fast.
  platform::BoundAllocatorArenas(2);
  CLI::App app{"varkel-hub: the registers of a shop behind one HTTP/JSON endpoint"};
  HubCommand command;
  varkel::hub::DefineCommandLine(app, command);
  app.set_version_flag("--version", "varkel-hub " VARKEL_VERSION);
  // As UTF-8, the text std::filesystem makes paths of, so that a settings
  // file in a folder named with Polish letters opens on Windows too; CLI11
  // takes them last first.
  const std::vector<std::string> arguments = platform::Utf8Arguments(argc, argv);
  if (argc > 0) app.name(argv[0]);  // for the usage line, as CLI11 names it
  try {
    app.parse(std::vector<std::string>(arguments.rbegin(), arguments.rend()));
    varkel::hub::FinishCommandLine(app, command);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }

  try {
    if (command.kind != HubCommand::Kind::kServe) platform::CheckServices();
    switch (command.kind) {
      case HubCommand::Kind::kServiceInstall: return InstallService(command);
      case HubCommand::Kind::kServiceUninstall:
        platform::UninstallService(varkel::hub::kServiceName, std::chrono::seconds(120));
        std::cout << "removed the service " << varkel::hub::kServiceName << "; its settings and state stay\n";
        return 0;
      case HubCommand::Kind::kServiceRun:
        // Before any thread starts: stop requests wait for Serve.
        platform::HoldStopRequests();
        return platform::RunService(varkel::hub::kServiceName, StopWait(command),
                                    [&command] { return Serve(command); });
      case HubCommand::Kind::kServe: break;
    }
  } catch (const std::exception& e) {
    std::cerr << "varkel-hub: " << e.what() << "\n";
    return 1;
  }
  // Before any thread starts: stop requests wait for this thread, which
  // takes them once the hub serves.
  platform::HoldStopRequests();
  return Serve(command);
}
