// For the hub's unit tests only: a folder laid out for a hub whose tool is
// a shell script, and the settings that name it. The script is given the
// tool's arguments (model, link, host, port, time-out, command, exchange
// file) and, like the tool, takes the hub's ERROR.PSN away as it begins;
// `body` says what it does then. Each register is a LAN register on
// 127.0.0.1 whose TCP port the script can read as "$4" to tell them apart.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "base/Settings.h"

namespace varkel::hub {

inline Settings StandInToolSettings(const std::filesystem::path& dir, const std::string& body,
                                    const std::vector<std::pair<std::string, int>>& registers) {
  std::filesystem::create_directories(dir / "work");
  std::ofstream(dir / "posnet_pl.lng") << "0 OK\r\n";
  const std::filesystem::path tool = dir / "tool.sh";
  std::ofstream(tool) << "#!/bin/sh\nrm -f ERROR.PSN\n" << body;
  ::chmod(tool.c_str(), 0755);
  Settings settings;
  settings.varkel = tool;
  settings.posnet_lng = dir / "posnet_pl.lng";
  settings.work_dir = dir / "work";
  settings.state_dir = dir / "state";
  for (const auto& [id, port] : registers) {
    RegisterSettings r;
    r.id = id;
    r.model = "neo";
    r.link = "LAN";
    r.host = "127.0.0.1";
    r.tcp_port = port;
    settings.registers.push_back(r);
  }
  return settings;
}

}  // namespace varkel::hub
