// varkel-hub: every register of a shop behind one local HTTP/JSON endpoint.
// Reads its settings, serves until a stop request (SIGTERM or SIGINT; on
// Windows Ctrl+C, Ctrl+Break, a closed console), then starts no queued
// command (they wait in the job journal for the next start) and closes idle
// connections at once, lets running commands finish within the grace
// period, stops the rest, and exits 0. A journal it cannot use (held by
// another hub, damaged, of a newer hub) stops it at the start, saying why.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "Api.h"
#include "Hub.h"
#include "Settings.h"
#include "platform/Folders.h"
#include "platform/StopRequest.h"
#include "varkel/Version.h"

int main(int argc, char** argv) {
  CLI::App app{"varkel-hub: the registers of a shop behind one HTTP/JSON endpoint"};
  std::string settings_file;
  std::string ready_file;
  app.add_option("-s,--settings", settings_file, "the settings file (JSON)")->required();
  app.add_option("--ready-file", ready_file, "once listening, write port=<n> to this file");
  app.set_version_flag("--version", "varkel-hub " VARKEL_VERSION);
  CLI11_PARSE(app, argc, argv);

  // Before any thread starts: stop requests wait for this thread, which
  // takes them once the hub serves.
  platform::HoldStopRequests();

  try {
    const auto program_dir = platform::ProgramFolder();
    varkel::hub::Settings settings = varkel::hub::LoadSettings(settings_file, program_dir);
    if (!std::filesystem::is_regular_file(settings.varkel)) {
      throw std::runtime_error("settings: the tool is not at " + settings.varkel.string());
    }
    if (!std::filesystem::is_regular_file(settings.posnet_lng)) {
      throw std::runtime_error("settings: posnet_pl.lng is not at " + settings.posnet_lng.string());
    }
    std::filesystem::create_directories(settings.work_dir);
    const auto grace = std::chrono::duration_cast<std::chrono::milliseconds>(settings.shutdown_grace);

    varkel::hub::Hub hub(std::move(settings));
    varkel::hub::Api api(hub);
    const int port = api.Bind();
    std::thread server([&api] { api.Serve(); });
    std::cerr << "varkel-hub: listening on " << hub.Config().listen_host << ":" << port << " with "
              << hub.Config().registers.size() << " registers" << std::endl;
    if (!ready_file.empty()) {
      const std::string temp = ready_file + ".tmp";
      std::ofstream(temp) << "port=" << port << "\n";
      std::filesystem::rename(temp, ready_file);
    }

    const std::string request = platform::WaitForStopRequest();
    std::cerr << "varkel-hub: stopping (" << request << ")" << std::endl;
    // Nothing waits out the grace but the running commands: queued ones
    // stay queued and idle connections close; callers waiting on a job
    // still get its outcome, or its queued state.
    hub.StopTaking();
    api.StopTaking();
    hub.Shutdown(grace);
    api.Stop();
    server.join();
    std::cerr << "varkel-hub: stopped" << std::endl;
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "varkel-hub: " << e.what() << std::endl;
    return 1;
  }
}
