// Failures as data: ERROR.PSN in JSON, and the HTTP status by the kind of
// failure; a tool run that crashes or is stopped is a failed job.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "HubFixture.h"
#include "support/TcpListener.h"

namespace varkel::testkit {
namespace {

using nlohmann::json;

class HubErrorsTest : public HubTest {
 protected:
  // A stand-in for the tool: a shell script that does what a failing tool might.
  std::string StandIn(const std::string& name, const std::string& body) {
    const std::string path = dir_.Path(name);
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
    return path;
  }
  Answer Upload(const std::string& reg, const std::string& body, const std::string& type = "application/json") {
    return Client().Post("/api/v1/registers/" + reg + "/goods?wait=60", body, type);
  }
};

TEST_F(HubErrorsTest, ARefusedLineIs422WithTheErrorFileAsJson) {
  StartHub(json::array({Register("shop")}));
  const Answer a = Upload("shop", R"({"goods": [{"plu": 1, "name": "Chleb"}, {"plu": 2, "name": "Sok", "vat": 9}]})");
  EXPECT_EQ(a.status, 422) << a.raw;
  EXPECT_EQ(a.body["state"], "failed");
  EXPECT_EQ(a.body["failure"]["kind"], "register_refused");
  ASSERT_EQ(a.body["errors"].size(), 1u);
  const json& e = a.body["errors"][0];
  EXPECT_EQ(e["code"], 1050);
  EXPECT_EQ(e["site"], "POSS_PLUIns [L_2]");
  EXPECT_EQ(e["description"], "Numer stawki PTU spoza zakresu 0..6");
  EXPECT_EQ(e["details"], json::array({", Nr linii: 2, PLU: 2"}));
  EXPECT_EQ(e["trace"],
            json::array({"Host: 127.0.0.1, port: " + std::to_string(emulators_["shop"]->Port()), "Kasa: Neo"}));
  // The line before it stays applied, as with the tool.
  EXPECT_EQ(Run("GET", "/api/v1/registers/shop/goods")["result"]["goods"].size(), 1u);
}

TEST_F(HubErrorsTest, TheStatusFollowsTheKindOfFailure) {
  int closed_port = 0;
  {
    TcpListener listener;  // a port nobody listens on once it is gone
    closed_port = listener.Port();
  }
  json gone = Register("slow", {"--fault", "PLUIns:*:delay=2000"});
  gone["timeout"] = 300;
  json unreachable = {{"id", "gone"},        {"model", "neo"},          {"link", "LAN"},
                      {"host", "127.0.0.1"}, {"tcp_port", closed_port}, {"timeout", 500}};
  StartHub(json::array({Register("shop"), gone, unreachable}));
  struct Case {
    const char* reg;
    std::string body;
    const char* type;
    int status;
    const char* kind;
    long code;
  };
  const Case cases[] = {
      {"gone", R"({"goods": [{"plu": 1, "name": "A"}]})", "application/json", 502, "register_unreachable", 9000007},
      {"slow", R"({"goods": [{"plu": 1, "name": "A"}]})", "application/json", 504, "register_no_answer", 65539},
      {"shop", "\"1\",\"A\",\"\"\r\n", "text/plain", 400, "bad_request", 9000005},
      {"shop", "\"x\",\"A\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n", "text/plain", 400, "bad_request",
       9000009},
  };
  for (const Case& c : cases) {
    const Answer a = Upload(c.reg, c.body, c.type);
    EXPECT_EQ(a.status, c.status) << a.raw;
    EXPECT_EQ(a.body["failure"]["kind"], c.kind) << a.raw;
    EXPECT_EQ(a.body["failure"]["status"], c.status) << a.raw;
    ASSERT_FALSE(a.body["errors"].empty()) << a.raw;
    EXPECT_EQ(a.body["errors"][0]["code"], c.code) << a.raw;
  }
}

TEST_F(HubErrorsTest, BadRequestsAreAnsweredAtOnce) {
  StartHub(json::array({Register("shop")}));
  struct Case {
    std::string body;
    const char* type;
    int status;
    const char* code;
  };
  const Case cases[] = {
      {"{\"goods\": [", "application/json", 400, "bad_json"},
      {"{\"goods\": [{\"plu\": 1, \"name\": \"\xC5\"}]}", "application/json", 400, "bad_json"},  // not UTF-8
      {R"({"items": []})", "application/json", 400, "bad_request"},
      {R"({"goods": [], "extra": 1})", "application/json", 400, "bad_request"},
      {R"({"goods": {}})", "application/json", 400, "bad_request"},
      {"<goods/>", "application/xml", 415, "unsupported_media_type"},
  };
  for (const Case& c : cases) {
    const Answer a = Client().Post("/api/v1/registers/shop/goods", c.body, c.type);
    EXPECT_EQ(a.status, c.status) << c.body;
    EXPECT_EQ(a.body["error"]["code"], c.code) << c.body;
  }
}

TEST_F(HubErrorsTest, ACrashedOrStoppedRunIsAFailedJob) {
  const json reg = Register("shop");
  struct Case {
    const char* name;
    const char* script;
    const char* says;  // in the failure's message
  };
  const Case cases[] = {
      // Dies half-way, leaving part of an error file behind.
      {"crash.sh", "printf 'Host: x\\r\\n' > ERROR.PSN; kill -9 $$", "signal 9"},
      // Never ends: stopped at the run limit.
      {"hang.sh", "exec sleep 30", "limit"},
      // Exits quietly but leaves words on the console.
      {"talk.sh", "echo 'EAccessViolation: boom'", "EAccessViolation"},
  };
  for (const Case& c : cases) {
    StartHub(json::array({reg}), {{"varkel", StandIn(c.name, c.script)}, {"run_limit_seconds", 1}});
    const Answer a = Upload("shop", R"({"goods": [{"plu": 1, "name": "A"}]})");
    EXPECT_EQ(a.status, 500) << a.raw;
    EXPECT_EQ(a.body["failure"]["kind"], "tool_failed") << a.raw;
    EXPECT_NE(a.body["failure"]["message"].get<std::string>().find(c.says), std::string::npos) << a.raw;
    // Every private run directory is gone.
    EXPECT_TRUE(std::filesystem::is_empty(hub_->WorkDir()));
    client_.reset();
    hub_.reset();
  }
}

}  // namespace
}  // namespace varkel::testkit
