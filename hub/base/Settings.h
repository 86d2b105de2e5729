// The hub's settings file (JSON): where it listens, who may call it, where
// the tool is, and the registers it serves. Everything is checked when the
// file is read, so that nothing from it reaches a command line unchecked.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace varkel::hub {

struct RegisterSettings {
  std::string id;         // [A-Za-z0-9_.-], 1 to 64 characters
  std::string model;      // the tool's first argument
  std::string link;       // "LAN" or "COM"
  std::string host;       // LAN: host name or IP address
  int tcp_port = 0;       // LAN
  int port = 0;           // COM: the number n of COMn
  int speed = 0;          // COM: bit/s
  std::string device;     // COM: the device to use for COMn (VARKEL_COMn), optional
  int timeout_ms = 3000;  // the tool's fifth argument
  std::string description;

  // The tool's first five arguments.
  std::vector<std::string> LinkArguments() const;
  // NAME=value entries the tool's environment needs (the serial device).
  std::vector<std::string> Environment() const;
};

// What a token may be used for: every GET (`read`), or writing one kind of
// data to a register.
enum class Operation { kRead, kGoods, kBarcodes, kPackaging };
const char* OperationName(Operation operation);

// A named token and what it may do. `registers` as written: a register's id,
// "group/*" for each register of a group, or "*" for every register.
struct TokenSettings {
  std::string name;   // [A-Za-z0-9_.-], 1 to 64 characters, unique
  std::string token;  // at least 16 characters, unique
  std::vector<std::string> registers;
  std::set<Operation> operations;
};

struct Settings {
  std::string listen_host = "127.0.0.1";
  int listen_port = 8080;
  std::string token;                         // empty: none; else a token named "token" with every right
  std::vector<TokenSettings> tokens;         // the named ones; none and no `token`: loopback only
  std::vector<std::string> allowed_origins;  // cross-origin callers allowed
  std::filesystem::path varkel;              // the tool
  std::filesystem::path varkel_read;         // the reader of items by number, beside the tool
  std::filesystem::path posnet_lng;          // copied into every run's directory
  std::filesystem::path work_dir;            // the runs' private directories go under it
  size_t queue_limit = 16;                   // waiting commands per register
  size_t max_body_bytes = 16 * 1024 * 1024;
  std::chrono::seconds run_limit{3600};     // a run still going then is stopped
  std::chrono::seconds shutdown_grace{30};  // running commands get this long on SIGTERM
  size_t kept_jobs = 1000;                  // finished jobs remembered
  std::filesystem::path state_dir;          // the job journal and the jobs' files (made 0700 when missing)
  int keep_days = 7;                        // a finished job older than this is forgotten
  // The free space a run needs in work_dir, beyond an upload's own bytes.
  std::uintmax_t min_free_bytes = 16 * 1024 * 1024;
  size_t kept_bytes =
      256 * 1024 * 1024;            // what their files may hold together on disk (the newest is kept whatever it holds)
  size_t kept_audit_rows = 100000;  // the audit trail's newest rows kept
  size_t kept_rollouts = 100;       // ended rollouts kept (also by keep_days and kept_bytes)
  size_t max_connections = 256;     // above it a new one is answered 503 and closed
  size_t max_connections_per_address = 64;  // the same, per address beyond loopback
  size_t max_waiters = 1024;                // requests waiting for a job (?wait)
  // How often an idle LAN register is tried for reachability; 0: never.
  std::chrono::seconds probe_seconds{60};
  // How often each register holding a converged or drifted desired state is
  // read whole for drift, while it has no other work; 0: never.
  std::chrono::hours drift_scan_hours{24};
  std::uintmax_t log_max_bytes = 10 * 1024 * 1024;  // where the log is a file: its size before it turns over
  unsigned log_files = 5;                           // and the old files kept
  std::vector<RegisterSettings> registers;
  // Named sets of registers ("shop-12": its tills), each a known register's id once.
  std::map<std::string, std::vector<std::string>> groups;
};

// Reads and checks the settings; relative paths are taken from the file's
// directory, and `program_dir` gives the defaults for the tool and
// posnet_pl.lng. Throws std::runtime_error naming the setting at fault.
Settings LoadSettings(const std::filesystem::path& file, const std::filesystem::path& program_dir);
Settings ParseSettings(const nlohmann::json& json, const std::filesystem::path& base_dir,
                       const std::filesystem::path& program_dir);

// True for 127.0.0.0/8, ::1 and "localhost" (in any case).
bool IsLoopback(const std::string& host);

}  // namespace varkel::hub
