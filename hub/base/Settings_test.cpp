#include "base/Settings.h"

#include <gtest/gtest.h>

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
  ASSERT_EQ(s.registers.size(), 2u);
  EXPECT_EQ(s.registers[0].LinkArguments(), (std::vector<std::string>{"neo", "LAN", "10.0.0.5", "6666", "5000"}));
  EXPECT_EQ(s.registers[1].LinkArguments(), (std::vector<std::string>{"combo", "COM", "2", "9600", "3000"}));
  EXPECT_EQ(s.registers[1].Environment(), (std::vector<std::string>{"VARKEL_COM2=" + SerialDevice()}));
}

TEST(Settings, RelativePathsAreTakenFromTheSettingsDirectory) {
  const Settings s = Parse(R"({"varkel": "bin/varkel", "posnet_lng": "/opt/posnet_pl.lng", "registers": []})");
  EXPECT_EQ(s.varkel, "/etc/varkel/bin/varkel");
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
