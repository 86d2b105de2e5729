#include "base/Settings.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

#include "platform/Folders.h"

namespace varkel::hub {
namespace {

using nlohmann::json;

Settings Parse(const char* text) { return ParseSettings(json::parse(text), "/etc/varkel", "/usr/bin"); }

// A serial device's absolute path on the system the tests run on.
std::string SerialDevice() {
  return std::filesystem::path("/dev/ttyUSB0").is_absolute() ? "/dev/ttyUSB0" : "\\\\.\\COM12";
}

TEST(Settings, RegistersGiveTheToolsArguments) {
  json j = json::parse(R"({"registers": [
      {"id": "shop-1", "model": "neo", "link": "lan", "host": "10.0.0.5", "tcp_port": 6666, "timeout": 5000},
      {"id": "till.2", "model": "combo", "link": "COM", "port": 2, "speed": 9600}]})");
  j["registers"][1]["device"] = SerialDevice();
  const Settings s = ParseSettings(j, "/etc/varkel", "/usr/bin");
  EXPECT_EQ(s.listen_host, "127.0.0.1");
  EXPECT_EQ(s.listen_port, 8080);
  EXPECT_EQ(s.varkel, std::filesystem::path("/usr/bin") / platform::ProgramFileName("varkel"));
  EXPECT_EQ(s.varkel_read, std::filesystem::path("/usr/bin") / platform::ProgramFileName("varkel-read"));
  ASSERT_EQ(s.registers.size(), 2u);
  EXPECT_EQ(s.registers[0].LinkArguments(), (std::vector<std::string>{"neo", "LAN", "10.0.0.5", "6666", "5000"}));
  EXPECT_EQ(s.registers[1].LinkArguments(), (std::vector<std::string>{"combo", "COM", "2", "9600", "3000"}));
  EXPECT_EQ(s.registers[1].Environment(), (std::vector<std::string>{"VARKEL_COM2=" + SerialDevice()}));
}

TEST(Settings, RelativePathsAreTakenFromTheSettingsDirectory) {
  const Settings s = Parse(
      R"({"varkel": "bin/varkel", "varkel_read": "bin/read", "posnet_lng": "/opt/posnet_pl.lng", "registers": []})");
  EXPECT_EQ(s.varkel, "/etc/varkel/bin/varkel");
  EXPECT_EQ(s.varkel_read, "/etc/varkel/bin/read");
  EXPECT_EQ(s.posnet_lng, "/opt/posnet_pl.lng");
}

TEST(Settings, RefusesWhatCouldReachTheCommandLineOrTheNetworkUnchecked) {
  const char* bad[] = {
      R"({"listen": "0.0.0.0:8080", "registers": []})",  // no token: loopback only
      R"({"listen": "0.0.0.0:8080", "token": "short", "registers": []})",
      R"({"registers": [{"id": "../x", "model": "neo", "link": "LAN", "host": "h", "tcp_port": 1}]})",
      R"({"registers": [{"id": "a", "model": "neo x", "link": "LAN", "host": "h", "tcp_port": 1}]})",
      R"({"registers": [{"id": "a", "model": "neo", "link": "LAN", "host": "h;rm", "tcp_port": 1}]})",
      R"({"registers": [{"id": "a", "model": "neo", "link": "LAN", "host": "-h", "tcp_port": 1}]})",
      R"({"registers": [{"id": "a", "model": "neo", "link": "LAN", "host": "h", "tcp_port": 70000}]})",
      R"({"registers": [{"id": "a", "model": "neo", "link": "COM", "port": 1, "speed": 9600, "device": "tty"}]})",
      R"({"registers": [{"id": "a", "model": "neo", "link": "USB", "port": 1}]})",
      R"({"registers": [{"id": "a", "model": "neo", "link": "LAN", "host": "h", "tcp_port": 1, "x": 1}]})",
      R"({"registers": [{"id": "a", "model": "neo", "link": "LAN", "host": "h", "tcp_port": 1},
                        {"id": "a", "model": "neo", "link": "LAN", "host": "h", "tcp_port": 2}]})",
      R"({"registers": [], "colour": "red"})",
      R"({"allowed_origins": ["*"], "registers": []})",
      R"({"registers": [], "groups": {"shop": ["till-9"]}})",
      R"({"registers": [], "groups": {"shop": []}})",
      R"({"registers": [], "groups": ["shop"]})",
      R"({"registers": [], "groups": {"a/b": []}})",
      R"({"registers": [{"id": "a", "model": "neo", "link": "LAN", "host": "h", "tcp_port": 1}],
          "groups": {"shop": ["a", "a"]}})",
  };
  for (const char* text : bad) EXPECT_THROW(Parse(text), std::runtime_error) << text;
}

// Every whole number has its bounds, and each refusal names the setting and
// says what it must be, in the words the log has always given.
TEST(Settings, EachWholeNumberIsRefusedOutsideItsBounds) {
  const struct {
    const char* key;
    long min;
    long max;
  } bounds[] = {
      {"keep_days", 1, 3650},
      {"queue_limit", 1, 100000},
      {"max_body_bytes", 1024, 1L << 30},
      {"run_limit_seconds", 1, 86400},
      {"shutdown_grace_seconds", 0, 3600},
      {"kept_jobs", 1, 1000000},
      {"min_free_bytes", 0, 1L << 30},
      {"kept_bytes", 1L << 20, std::numeric_limits<long>::max()},
      {"kept_audit_rows", 1000, 100000000},
      {"kept_rollouts", 1, 100000},
      {"max_connections", 1, 100000},
      {"max_connections_per_address", 1, 100000},
      {"max_waiters", 1, 100000},
      {"probe_seconds", 0, 86400},
      {"drift_scan_hours", 0, 8760},
      {"log_max_bytes", 64L << 10, 1L << 30},
      {"log_files", 1, 100},
  };
  for (const auto& b : bounds) {
    const std::string key = b.key;
    const std::string range = "settings: " + key + ": \"" + key + "\" must be between " + std::to_string(b.min) +
                              " and " + std::to_string(b.max);
    json j = {{"registers", json::array()}};
    std::vector<std::pair<json, std::string>> values = {
        {b.min - 1, range}, {"1", "settings: " + key + ": \"" + key + "\" must be a whole number"}, {1.5, ""}};
    values[2].second = values[1].second;
    if (b.max != std::numeric_limits<long>::max()) values.push_back({b.max + 1, range});
    for (const auto& [value, message] : values) {
      j[key] = value;
      try {
        ParseSettings(j, "/etc/varkel", "/usr/bin");
        ADD_FAILURE() << key << " " << value.dump() << " was taken";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), message) << value.dump();
      }
    }
    j[key] = b.min;
    EXPECT_NO_THROW(ParseSettings(j, "/etc/varkel", "/usr/bin")) << key;
  }
}

TEST(Settings, EachRefusalNamesTheSettingAtFault) {
  const std::string lan = R"("model": "neo", "link": "LAN", "host": "h", "tcp_port": 1)";
  const std::string com = R"("model": "neo", "link": "COM", "port": 1, "speed": 9600)";
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"[]", "the file: must hold a JSON object"},
      {R"({})", "registers: must be an array of registers"},
      {R"({"registers": {}})", "registers: must be an array of registers"},
      {R"({"registers": [], "colour": "red"})", "the file: unknown setting \"colour\""},
      // The unknown key is found before any value is looked at.
      {R"({"registers": [], "keep_days": 0, "zz": 1})", "the file: unknown setting \"zz\""},
      // The settings are checked in the one order whatever the file's.
      {R"({"registers": [], "queue_limit": 0, "keep_days": 0})", "keep_days: \"keep_days\" must be between 1 and 3650"},
      {R"({"registers": [], "listen": "8080", "token": "short"})", "listen: must be HOST:PORT"},
      {R"({"registers": [], "listen": 8080})", "listen: \"listen\" must be a string"},
      {R"({"registers": [], "listen": "127.0.0.1:80x"})", "listen: the port must be a number from 0 to 65535"},
      {R"({"registers": [], "listen": "127.0.0.1:65536"})", "listen: the port must be a number from 0 to 65535"},
      {R"({"registers": [], "listen": "10.0.0.1:80"})",
       "listen: without a \"token\" the hub listens on a loopback address only (127.0.0.1, ::1, localhost)"},
      {R"({"registers": [], "token": "short"})", "token: must be at least 16 characters"},
      {R"({"registers": [], "token": 5})", "token: \"token\" must be a string"},
      {R"({"registers": [], "varkel": 5})", "varkel: \"varkel\" must be a string"},
      {R"({"registers": [], "posnet_lng": []})", "posnet_lng: \"posnet_lng\" must be a string"},
      {R"({"registers": [], "work_dir": true})", "work_dir: \"work_dir\" must be a string"},
      {R"({"registers": [], "state_dir": 1})", "state_dir: \"state_dir\" must be a string"},
      {R"({"registers": [], "allowed_origins": "x"})", "allowed_origins: must be an array of origins"},
      {R"({"registers": [], "allowed_origins": [1]})",
       "allowed_origins: each must be an origin such as \"https://shop.example\""},
      {R"({"registers": [], "groups": []})", "groups: must be an object of group names and their registers' ids"},
      {R"({"registers": [], "tokens": {}})", "tokens: must be an array of named tokens"},
      {R"({"registers": [1]})", "registers[0]: must be an object"},
      {R"({"registers": [{"model": "neo"}]})", "registers[0]: \"id\" is required"},
      {R"({"registers": [{"id": "a", )" + lan + R"(, "port": 1}]})", "register \"a\": unknown setting \"port\""},
      {R"({"registers": [{"id": "a", )" + com + R"(, "host": "h"}]})", "register \"a\": unknown setting \"host\""},
      {R"({"registers": [{"id": "a", )" + lan + R"(, "timeout": 0}]})",
       "register \"a\": \"timeout\" must be between 1 and 600000"},
      {R"({"registers": [{"id": "a", "model": "neo", "link": "COM", "port": 1}]})",
       "register \"a\": \"speed\" is required"},
      {R"({"registers": [{"id": "a", )" + com + R"(, "description": 1}]})",
       "register \"a\": \"description\" must be a string"},
  };
  for (const auto& c : cases) {
    try {
      Parse(c.text.c_str());
      ADD_FAILURE() << c.text << " was taken";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), std::string("settings: ") + c.message) << c.text;
    }
  }
}

TEST(Settings, GroupsNameTheirRegisters) {
  const Settings s = Parse(R"({"registers": [
      {"id": "till-1", "model": "neo", "link": "LAN", "host": "h", "tcp_port": 1},
      {"id": "till-2", "model": "neo", "link": "LAN", "host": "h", "tcp_port": 2}],
      "groups": {"shop-12": ["till-2", "till-1"], "front": ["till-1"]}})");
  EXPECT_EQ(s.groups.at("shop-12"), (std::vector<std::string>{"till-2", "till-1"}));
  EXPECT_EQ(s.groups.at("front"), (std::vector<std::string>{"till-1"}));
}

TEST(Settings, KeptJobsAreBoundedByBytesToo) {
  EXPECT_EQ(Parse(R"({"registers": []})").kept_bytes, 256u << 20);
  EXPECT_EQ(Parse(R"({"kept_bytes": 1048576, "registers": []})").kept_bytes, 1u << 20);
  EXPECT_THROW(Parse(R"({"kept_bytes": 1048575, "registers": []})"), std::runtime_error);
}

TEST(Settings, TheAuditTrailAndTheRolloutsHaveBoundsOfTheirOwn) {
  const Settings s = Parse(R"({"registers": []})");
  EXPECT_EQ(s.kept_audit_rows, 100000u);
  EXPECT_EQ(s.kept_rollouts, 100u);
  const Settings own = Parse(R"({"kept_audit_rows": 1000, "kept_rollouts": 1, "registers": []})");
  EXPECT_EQ(own.kept_audit_rows, 1000u);
  EXPECT_EQ(own.kept_rollouts, 1u);
  EXPECT_THROW(Parse(R"({"kept_audit_rows": 999, "registers": []})"), std::runtime_error);
  EXPECT_THROW(Parse(R"({"kept_rollouts": 0, "registers": []})"), std::runtime_error);
}

TEST(Settings, TheJournalHasAStateDirectoryAndKeepsJobsForDays) {
  const Settings s = Parse(R"({"registers": []})");
  EXPECT_EQ(s.state_dir, platform::DefaultStateFolder("varkel-hub"));
  EXPECT_EQ(s.keep_days, 7);
  const Settings own = Parse(R"({"state_dir": "state", "keep_days": 30, "registers": []})");
  EXPECT_EQ(own.state_dir, std::filesystem::path("/etc/varkel") / "state");
  EXPECT_EQ(own.keep_days, 30);
  EXPECT_THROW(Parse(R"({"keep_days": 0, "registers": []})"), std::runtime_error);
}

TEST(Settings, TheDriftScanIsDailyUnlessTurnedOff) {
  EXPECT_EQ(Parse(R"({"registers": []})").drift_scan_hours, std::chrono::hours(24));
  EXPECT_EQ(Parse(R"({"drift_scan_hours": 0, "registers": []})").drift_scan_hours, std::chrono::hours(0));
  EXPECT_EQ(Parse(R"({"drift_scan_hours": 2, "registers": []})").drift_scan_hours, std::chrono::hours(2));
}

TEST(Settings, TheProbePeriodMayBeTurnedOff) {
  EXPECT_EQ(Parse(R"({"registers": []})").probe_seconds, std::chrono::seconds(60));
  EXPECT_EQ(Parse(R"({"probe_seconds": 0, "registers": []})").probe_seconds, std::chrono::seconds(0));
  EXPECT_THROW(Parse(R"({"probe_seconds": -1, "registers": []})"), std::runtime_error);
}

TEST(Settings, TheLogFileTurnsOverAtItsBoundAndKeepsAFewOldOnes) {
  const Settings defaults = Parse(R"({"registers": []})");
  EXPECT_EQ(defaults.log_max_bytes, 10u << 20);
  EXPECT_EQ(defaults.log_files, 5u);
  const Settings s = Parse(R"({"log_max_bytes": 65536, "log_files": 100, "registers": []})");
  EXPECT_EQ(s.log_max_bytes, 64u << 10);
  EXPECT_EQ(s.log_files, 100u);
  // A file that turns over at every line, or keeps no history, is no log.
  EXPECT_THROW(Parse(R"({"log_max_bytes": 65535, "registers": []})"), std::runtime_error);
  EXPECT_THROW(Parse(R"({"log_files": 0, "registers": []})"), std::runtime_error);
  EXPECT_THROW(Parse(R"({"log_files": 101, "registers": []})"), std::runtime_error);
}

TEST(Settings, ATokenAllowsAnyAddress) {
  const Settings s = Parse(R"({"listen": "0.0.0.0:9000", "token": "0123456789abcdef0123", "registers": []})");
  EXPECT_EQ(s.listen_host, "0.0.0.0");
  EXPECT_EQ(s.listen_port, 9000);
}

// Two registers and a group of one; `tokens` (a JSON array's text) added.
Settings WithTokens(const std::string& tokens, const std::string& more = "") {
  return Parse((R"({"listen": "0.0.0.0:9000", "registers": [
      {"id": "till-1", "model": "neo", "link": "LAN", "host": "h", "tcp_port": 1},
      {"id": "till-2", "model": "neo", "link": "LAN", "host": "h", "tcp_port": 2}],
      "groups": {"shop-12": ["till-1"]}, "tokens": )" +
                tokens + more + "}")
                   .c_str());
}

TEST(Settings, NamedTokensGiveTheirRegistersAndOperations) {
  const Settings s = WithTokens(R"([
      {"name": "erp", "token": "erp-token-0123456789", "registers": ["shop-12/*", "till-2"],
       "operations": ["read", "goods"]},
      {"name": "all.seeing_1", "token": "read-token-0123456789", "registers": ["*"],
       "operations": ["read", "barcodes", "packaging"]}])",
                                ", \"token\": \"single-token-0123456789\"");
  EXPECT_EQ(s.token, "single-token-0123456789");
  ASSERT_EQ(s.tokens.size(), 2u);
  EXPECT_EQ(s.tokens[0].name, "erp");
  EXPECT_EQ(s.tokens[0].token, "erp-token-0123456789");
  EXPECT_EQ(s.tokens[0].registers, (std::vector<std::string>{"shop-12/*", "till-2"}));
  EXPECT_EQ(s.tokens[0].operations, (std::set<Operation>{Operation::kRead, Operation::kGoods}));
  EXPECT_EQ(s.tokens[1].operations,
            (std::set<Operation>{Operation::kRead, Operation::kBarcodes, Operation::kPackaging}));
  // Named tokens alone let the hub listen beyond loopback, as the single one does.
  EXPECT_EQ(s.listen_host, "0.0.0.0");
}

// Settings errors reach the log: none may carry a token's secret.
TEST(Settings, RefusesATokenItCannotTellApartOrBound) {
  const std::string ok = R"("token": "good-token-0123456789", "registers": ["*"], "operations": ["read"])";
  const std::string cases[] = {
      R"({"name": "erp"})",
      "[" + std::string(R"({"name": "a/b", )") + ok + "}]",
      R"([{"name": "", )" + ok + "}]",
      R"([{"name": ")" + std::string(65, 'n') + R"(", )" + ok + "}]",
      R"([{)" + ok + "}]",
      R"([{"name": "erp", "token": "short-secret-15", "registers": ["*"], "operations": ["read"]}])",
      R"([{"name": "erp", "token": 1234567890123456789, "registers": ["*"], "operations": ["read"]}])",
      R"([{"name": "erp", "token": "good-token-0123456789", "registers": [], "operations": ["read"]}])",
      R"([{"name": "erp", "token": "good-token-0123456789", "registers": ["till-9"], "operations": ["read"]}])",
      R"([{"name": "erp", "token": "good-token-0123456789", "registers": ["shop-9/*"], "operations": ["read"]}])",
      R"([{"name": "erp", "token": "good-token-0123456789", "registers": ["till-1/*"], "operations": ["read"]}])",
      R"([{"name": "erp", "token": "good-token-0123456789", "registers": ["shop-12"], "operations": ["read"]}])",
      R"([{"name": "erp", "token": "good-token-0123456789", "registers": [1], "operations": ["read"]}])",
      R"([{"name": "erp", "token": "good-token-0123456789", "registers": "*", "operations": ["read"]}])",
      R"([{"name": "erp", "token": "good-token-0123456789", "registers": ["*"], "operations": []}])",
      R"([{"name": "erp", "token": "good-token-0123456789", "registers": ["*"], "operations": ["write"]}])",
      R"([{"name": "erp", "token": "good-token-0123456789", "registers": ["*"]}])",
      R"([{"name": "erp", )" + ok + R"(, "colour": "red"}])",
      R"([{"name": "erp", )" + ok + R"(}, {"name": "erp", "token": "other-token-0123456789",
          "registers": ["*"], "operations": ["read"]}])",
      R"([{"name": "erp", )" + ok + R"(}, {"name": "pos", )" + ok + "}]",
      // The single token is a token named "token", and its secret is its own.
      R"([{"name": "token", "token": "other-token-0123456789", "registers": ["*"], "operations": ["read"]}],
         "token": "single-token-0123456789")",
      R"([{"name": "erp", "token": "single-token-0123456789", "registers": ["*"], "operations": ["read"]}],
         "token": "single-token-0123456789")",
  };
  for (const std::string& c : cases) {
    try {
      Parse(("{\"registers\": [{\"id\": \"till-1\", \"model\": \"neo\", \"link\": \"LAN\", \"host\": \"h\","
             " \"tcp_port\": 1}], \"groups\": {\"shop-12\": [\"till-1\"]}, \"tokens\": " +
             c + "}")
                .c_str());
      ADD_FAILURE() << "taken: " << c;
    } catch (const std::runtime_error& e) {
      const std::string said = e.what();
      for (const char* secret :
           {"good-token-0123456789", "other-token-0123456789", "single-token-0123456789", "short-secret-15"}) {
        EXPECT_EQ(said.find(secret), std::string::npos) << said;
      }
    }
  }
}

TEST(Settings, Loopback) {
  for (const char* host : {"127.0.0.1", "127.1.2.3", "::1", "localhost"}) EXPECT_TRUE(IsLoopback(host)) << host;
  for (const char* host : {"0.0.0.0", "10.0.0.1", "::", "example.com", "128.0.0.1"}) {
    EXPECT_FALSE(IsLoopback(host)) << host;
  }
}

}  // namespace
}  // namespace varkel::hub

namespace varkel::hub {
namespace {

TEST(Settings, TheShippedExampleIsValid) {
  if (!std::filesystem::path("/dev/ttyUSB0").is_absolute()) GTEST_SKIP() << "the example is the Debian package's";
  const Settings s = LoadSettings(std::string(VARKEL_SOURCE_DIR) + "/packaging/hub.json.example", "/usr/bin");
  EXPECT_EQ(s.registers.size(), 2u);
  EXPECT_EQ(s.work_dir, "/run/varkel-hub");
  EXPECT_EQ(s.state_dir, "/var/lib/varkel-hub");
}

// The Windows installer's example keeps everything in the service's folder:
// the runs under it, the journal and log in the default state folder.
TEST(Settings, TheWindowsInstallersExampleIsValid) {
  const std::filesystem::path folder = std::filesystem::path(VARKEL_SOURCE_DIR) / "packaging" / "windows";
  const Settings s = LoadSettings(folder / "hub.json.example", folder);
  EXPECT_EQ(s.registers.size(), 2u);
  EXPECT_EQ(s.work_dir, std::filesystem::absolute(folder) / "work");
  EXPECT_EQ(s.state_dir, platform::DefaultStateFolder("varkel-hub"));
  EXPECT_EQ(s.listen_host, "127.0.0.1");
}

}  // namespace
}  // namespace varkel::hub
