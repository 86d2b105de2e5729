#include "base/Settings.h"

#include <asio/ip/address.hpp>

#include <algorithm>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <stdexcept>

#include "base/PathText.h"
#include "platform/Folders.h"

namespace varkel::hub {
namespace {

using nlohmann::json;

[[noreturn]] void Bad(const std::string& where, const std::string& what) {
  throw std::runtime_error("settings: " + where + ": " + what);
}

bool ValidId(const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
  });
}

// A host name or an IP address: letters, digits, dots, hyphens, colons.
bool ValidHost(const std::string& host) {
  if (host.empty() || host.size() > 253 || host.front() == '-') return false;
  return std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == ':';
  });
}

std::string String(const json& object, const char* key, const std::string& where, bool required,
                   const std::string& fallback = "") {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) {
    if (required) Bad(where, std::string("\"") + key + "\" is required");
    return fallback;
  }
  if (!found->is_string()) Bad(where, std::string("\"") + key + "\" must be a string");
  return found->get<std::string>();
}

long Integer(const json& object, const char* key, const std::string& where, bool required, long fallback, long min,
             long max) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) {
    if (required) Bad(where, std::string("\"") + key + "\" is required");
    return fallback;
  }
  if (!found->is_number_integer()) Bad(where, std::string("\"") + key + "\" must be a whole number");
  const long value = found->get<long>();
  if (value < min || value > max) {
    Bad(where, std::string("\"") + key + "\" must be between " + std::to_string(min) + " and " + std::to_string(max));
  }
  return value;
}

void OnlyKnown(const json& object, const std::set<std::string>& known, const std::string& where) {
  for (const auto& [key, value] : object.items()) {
    if (!known.contains(key)) Bad(where, "unknown setting \"" + key + "\"");
  }
}

std::filesystem::path PathOf(const std::string& text, const std::filesystem::path& base) {
  const std::filesystem::path p = PathFromUtf8(text);
  return p.is_absolute() ? p : base / p;
}

RegisterSettings ParseRegister(const json& object, size_t index) {
  std::string where = "registers[" + std::to_string(index) + "]";
  if (!object.is_object()) Bad(where, "must be an object");
  RegisterSettings r;
  r.id = String(object, "id", where, true);
  if (!ValidId(r.id)) Bad(where, "\"id\" must be 1 to 64 letters, digits, '.', '_' or '-'");
  where = "register \"" + r.id + "\"";
  r.model = String(object, "model", where, true);
  if (r.model.empty() || r.model.size() > 32 || !ValidId(r.model)) Bad(where, "\"model\" must be a model code");
  r.link = String(object, "link", where, true);
  std::transform(r.link.begin(), r.link.end(), r.link.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
  r.timeout_ms = static_cast<int>(Integer(object, "timeout", where, false, 3000, 1, 600000));
  r.description = String(object, "description", where, false);
  if (r.link == "LAN") {
    OnlyKnown(object, {"id", "model", "link", "host", "tcp_port", "timeout", "description"}, where);
    r.host = String(object, "host", where, true);
    if (!ValidHost(r.host)) Bad(where, "\"host\" must be a host name or an IP address");
    r.tcp_port = static_cast<int>(Integer(object, "tcp_port", where, true, 0, 1, 65535));
  } else if (r.link == "COM") {
    OnlyKnown(object, {"id", "model", "link", "port", "speed", "device", "timeout", "description"}, where);
    r.port = static_cast<int>(Integer(object, "port", where, true, 0, 1, 255));
    r.speed = static_cast<int>(Integer(object, "speed", where, true, 0, 1200, 115200));
    r.device = String(object, "device", where, false);
    // The tool runs in a private folder: a path from the root, which on
    // Windows includes a device's \\.\COMn (the C++ library gives such a
    // path no root name, so it would not count as absolute).
    if (!r.device.empty() && !std::filesystem::path(r.device).has_root_directory()) {
      Bad(where, "\"device\" must be an absolute path");
    }
  } else {
    Bad(where, "\"link\" must be \"LAN\" or \"COM\"");
  }
  return r;
}

const std::map<std::string, Operation>& Operations() {
  static const std::map<std::string, Operation> operations = {{"read", Operation::kRead},
                                                              {"goods", Operation::kGoods},
                                                              {"barcodes", Operation::kBarcodes},
                                                              {"packaging", Operation::kPackaging}};
  return operations;
}

// No message names a token's secret: settings errors go to the log.
TokenSettings ParseToken(const json& object, size_t index, const Settings& s) {
  std::string where = "tokens[" + std::to_string(index) + "]";
  if (!object.is_object()) Bad(where, "must be an object");
  OnlyKnown(object, {"name", "token", "registers", "operations"}, where);
  TokenSettings t;
  t.name = String(object, "name", where, true);
  if (!ValidId(t.name)) Bad(where, "\"name\" must be 1 to 64 letters, digits, '.', '_' or '-'");
  where = "token \"" + t.name + "\"";
  t.token = String(object, "token", where, true);
  if (t.token.size() < 16) Bad(where, "\"token\" must be at least 16 characters");
  const auto registers = object.find("registers");
  if (registers == object.end() || !registers->is_array() || registers->empty()) {
    Bad(where, "\"registers\" must be a non-empty array of registers' ids, \"group/*\" or \"*\"");
  }
  for (const json& r : *registers) {
    const std::string text = r.is_string() ? r.get<std::string>() : "";
    const bool group = text.size() > 2 && text.ends_with("/*") && s.groups.contains(text.substr(0, text.size() - 2));
    const bool known =
        std::any_of(s.registers.begin(), s.registers.end(), [&](const auto& reg) { return reg.id == text; });
    if (text != "*" && !group && !known) {
      Bad(where, "\"registers\" names " + r.dump() + ", which is no register's id, group (\"group/*\") or \"*\"");
    }
    t.registers.push_back(text);
  }
  const auto operations = object.find("operations");
  if (operations == object.end() || !operations->is_array() || operations->empty()) {
    Bad(where, "\"operations\" must be a non-empty array of \"read\", \"goods\", \"barcodes\", \"packaging\"");
  }
  for (const json& o : *operations) {
    const auto found = o.is_string() ? Operations().find(o.get<std::string>()) : Operations().end();
    if (found == Operations().end()) {
      Bad(where,
          "\"operations\" names " + o.dump() + "; each must be \"read\", \"goods\", \"barcodes\" or \"packaging\"");
    }
    t.operations.insert(found->second);
  }
  return t;
}

void ParseTokens(const json& j, const char* key, Settings& s) {
  if (!j.contains(key)) return;
  if (!j[key].is_array()) Bad(key, "must be an array of named tokens");
  std::set<std::string> names;
  std::set<std::string> secrets;
  if (!s.token.empty()) {
    names.insert("token");
    secrets.insert(s.token);
  }
  for (size_t i = 0; i < j[key].size(); ++i) {
    TokenSettings t = ParseToken(j[key][i], i, s);
    if (!names.insert(t.name).second) {
      Bad(key, t.name == "token" && !s.token.empty() ? "\"token\" is the name of the single \"token\""
                                                     : "the name \"" + t.name + "\" twice");
    }
    if (!secrets.insert(t.token).second) Bad("token \"" + t.name + "\"", "\"token\" is another token's too");
    s.tokens.push_back(std::move(t));
  }
}

void ParseListen(const json& j, const char* key, Settings& s) {
  const std::string listen = String(j, key, key, false, "127.0.0.1:8080");
  const size_t colon = listen.rfind(':');
  if (colon == std::string::npos) Bad(key, "must be HOST:PORT");
  s.listen_host = listen.substr(0, colon);
  if (s.listen_host.size() > 2 && s.listen_host.front() == '[' && s.listen_host.back() == ']') {
    s.listen_host = s.listen_host.substr(1, s.listen_host.size() - 2);
  }
  try {
    size_t used = 0;
    s.listen_port = std::stoi(listen.substr(colon + 1), &used);
    if (used != listen.size() - colon - 1 || s.listen_port < 0 || s.listen_port > 65535) throw std::out_of_range("");
  } catch (const std::exception&) {
    Bad(key, "the port must be a number from 0 to 65535");
  }
}

void ParseSingleToken(const json& j, const char* key, Settings& s) {
  s.token = String(j, key, key, false);
  if (!s.token.empty() && s.token.size() < 16) Bad(key, "must be at least 16 characters");
}

void ParseOrigins(const json& j, const char* key, Settings& s) {
  if (!j.contains(key)) return;
  if (!j[key].is_array()) Bad(key, "must be an array of origins");
  for (const auto& o : j[key]) {
    if (!o.is_string() || o.get<std::string>().find("://") == std::string::npos) {
      Bad(key, "each must be an origin such as \"https://shop.example\"");
    }
    s.allowed_origins.push_back(o.get<std::string>());
  }
}

void ParseRegisters(const json& j, const char* key, Settings& s) {
  if (!j.contains(key) || !j[key].is_array()) Bad(key, "must be an array of registers");
  std::set<std::string> ids;
  for (size_t i = 0; i < j[key].size(); ++i) {
    s.registers.push_back(ParseRegister(j[key][i], i));
    if (!ids.insert(s.registers.back().id).second) Bad(key, "\"" + s.registers.back().id + "\" twice");
  }
}

void ParseGroups(const json& j, const char* key, Settings& s) {
  if (!j.contains(key)) return;
  if (!j[key].is_object()) Bad(key, "must be an object of group names and their registers' ids");
  for (const auto& [name, members] : j[key].items()) {
    const std::string where = "group \"" + name + "\"";
    if (!ValidId(name)) Bad(key, "a group's name must be 1 to 64 letters, digits, '.', '_' or '-'");
    if (!members.is_array() || members.empty()) Bad(where, "must be a non-empty array of registers' ids");
    std::set<std::string> seen;
    for (const auto& member : members) {
      const bool known = member.is_string() && std::any_of(s.registers.begin(), s.registers.end(),
                                                           [&](const auto& r) { return r.id == member; });
      if (!known) Bad(where, "names " + member.dump() + ", which is not a register's id");
      if (!seen.insert(member.get<std::string>()).second) Bad(where, "names " + member.dump() + " twice");
      s.groups[name].push_back(member.get<std::string>());
    }
  }
}

// A setting of the file: its name and how it is read into the settings.
struct Key {
  const char* name;
  std::function<void(const json& j, const char* key, Settings& s)> read;
};

// A whole number within its bounds; when the file has none the member keeps
// its default (Settings.h).
template <typename T>
Key Whole(const char* name, T Settings::*member, long min, long max) {
  return {name, [member, min, max](const json& j, const char* key, Settings& s) {
            const auto found = j.find(key);
            if (found != j.end() && !found->is_null())
              s.*member = static_cast<T>(Integer(j, key, key, true, 0, min, max));
          }};
}

// A path, taken from the settings' directory when relative.
Key Path(const char* name, std::filesystem::path Settings::*member, const std::filesystem::path& base,
         std::function<std::filesystem::path()> fallback) {
  return {name, [member, base, fallback](const json& j, const char* key, Settings& s) {
            s.*member = PathOf(String(j, key, key, false, Utf8(fallback())), base);
          }};
}

// Every setting the file may hold, in the order they are read and checked:
// the groups name registers and the tokens both.
std::vector<Key> Keys(const std::filesystem::path& base, const std::filesystem::path& program_dir) {
  return {
      {"listen", &ParseListen},
      {"token", &ParseSingleToken},
      {"allowed_origins", &ParseOrigins},
      Path("varkel", &Settings::varkel, base, [=] { return program_dir / platform::ProgramFileName("varkel"); }),
      Path("varkel_read", &Settings::varkel_read, base,
           [=] { return program_dir / platform::ProgramFileName("varkel-read"); }),
      // Beside the program in a build tree, in share/varkel where it is installed.
      Path("posnet_lng", &Settings::posnet_lng, base,
           [=] {
             const std::filesystem::path lng = program_dir / "posnet_pl.lng";
             return std::filesystem::exists(lng) ? lng
                                                 : program_dir.parent_path() / "share" / "varkel" / "posnet_pl.lng";
           }),
      Path("work_dir", &Settings::work_dir, base, [] { return std::filesystem::temp_directory_path(); }),
      Path("state_dir", &Settings::state_dir, base, [] { return platform::DefaultStateFolder("varkel-hub"); }),
      Whole("keep_days", &Settings::keep_days, 1, 3650),
      Whole("queue_limit", &Settings::queue_limit, 1, 100000),
      Whole("max_body_bytes", &Settings::max_body_bytes, 1024, 1L << 30),
      Whole("run_limit_seconds", &Settings::run_limit, 1, 86400),
      Whole("shutdown_grace_seconds", &Settings::shutdown_grace, 0, 3600),
      Whole("kept_jobs", &Settings::kept_jobs, 1, 1000000),
      Whole("min_free_bytes", &Settings::min_free_bytes, 0, 1L << 30),
      Whole("kept_bytes", &Settings::kept_bytes, 1L << 20, std::numeric_limits<long>::max()),
      Whole("kept_audit_rows", &Settings::kept_audit_rows, 1000, 100000000),
      Whole("kept_rollouts", &Settings::kept_rollouts, 1, 100000),
      Whole("max_connections", &Settings::max_connections, 1, 100000),
      Whole("max_connections_per_address", &Settings::max_connections_per_address, 1, 100000),
      Whole("max_waiters", &Settings::max_waiters, 1, 100000),
      Whole("probe_seconds", &Settings::probe_seconds, 0, 86400),
      Whole("drift_scan_hours", &Settings::drift_scan_hours, 0, 8760),
      Whole("log_max_bytes", &Settings::log_max_bytes, 64L << 10, 1L << 30),
      Whole("log_files", &Settings::log_files, 1, 100),
      {"registers", &ParseRegisters},
      {"groups", &ParseGroups},
      {"tokens", &ParseTokens},
  };
}

}  // namespace

const char* OperationName(Operation operation) {
  for (const auto& [name, value] : Operations()) {
    if (value == operation) return name.c_str();
  }
  return "";
}

std::vector<std::string> RegisterSettings::LinkArguments() const {
  if (link == "LAN") return {model, "LAN", host, std::to_string(tcp_port), std::to_string(timeout_ms)};
  return {model, "COM", std::to_string(port), std::to_string(speed), std::to_string(timeout_ms)};
}

std::vector<std::string> RegisterSettings::Environment() const {
  if (link == "COM" && !device.empty()) return {"VARKEL_COM" + std::to_string(port) + "=" + device};
  return {};
}

bool IsLoopback(const std::string& host) {
  // Host names are case-insensitive.
  std::string name = host;
  std::transform(name.begin(), name.end(), name.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  if (name == "localhost") return true;
  std::error_code not_an_address;
  const auto address = asio::ip::make_address(host, not_an_address);
  return !not_an_address && address.is_loopback();
}

Settings ParseSettings(const json& j, const std::filesystem::path& base, const std::filesystem::path& program_dir) {
  if (!j.is_object()) Bad("the file", "must hold a JSON object");
  const std::vector<Key> keys = Keys(base, program_dir);
  for (const auto& item : j.items()) {
    const std::string& name = item.key();
    const bool known = std::any_of(keys.begin(), keys.end(), [&](const Key& key) { return name == key.name; });
    if (!known) Bad("the file", "unknown setting \"" + name + "\"");
  }
  Settings s;
  for (const Key& key : keys) key.read(j, key.name, s);
  if (s.token.empty() && s.tokens.empty() && !IsLoopback(s.listen_host)) {
    Bad("listen", "without a \"token\" the hub listens on a loopback address only (127.0.0.1, ::1, localhost)");
  }
  return s;
}

Settings LoadSettings(const std::filesystem::path& file, const std::filesystem::path& program_dir) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("settings: cannot open " + Utf8(file));
  json j;
  try {
    j = json::parse(in);
  } catch (const json::exception& e) {
    throw std::runtime_error("settings: " + Utf8(file) + " is not JSON: " + e.what());
  }
  return ParseSettings(j, std::filesystem::absolute(file).parent_path(), program_dir);
}

}  // namespace varkel::hub
