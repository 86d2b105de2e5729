// The hub's log as an operator reads it: a line for each job change and each
// refused request, never a token, a query or a body; one object per line in
// JSON, whatever a caller puts in a path; and under systemd the journal's
// priority prefix with no time of its own.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "HubFixture.h"

namespace varkel::testkit {
namespace {

using nlohmann::json;

class HubLogTest : public HubTest {};

// A final newline adds no empty line at the end, but an empty line in the middle is kept, and
// json::parse would throw on it.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(HubLogTest, JobsAndRefusalsOneObjectALineNoSecrets) {
  const std::string token = "token-that-stays-out-of-the-log";
  StartHub(json::array({Register("shop")}), {{"token", token}}, {"--log-format", "json"});
  // The register refuses this VAT rate, so the job fails and the log has to carry the register's
  // own error code and text.
  const json job = Run("POST", "/api/v1/registers/shop/goods",
                       R"({"goods": [{"plu": 1, "name": "Sok", "price": "2.50", "vat": 9}]})");
  ASSERT_EQ(job["state"], "failed") << job;

  HubClient stranger(hub_->Port(), "wrong-token-also-stays-out");
  EXPECT_EQ(stranger.Get("/api/v1/registers?secret-query=1").status, 401);
  // The path decodes to a newline followed by {"level":"error"}. Written out raw it would look
  // like a second log entry, so it has to stay escaped inside one object.
  EXPECT_EQ(Client().Get("/api/v1/registers/a%0A%7B%22level%22%3A%22error%22%7D").status, 404);
  EXPECT_EQ(Client().Post("/api/v1/registers/shop/goods", R"({"goods": [], "secret-body": 1})").status, 400);
  // The hub is stopped before its output is read, so that the lines about stopping are there to be
  // checked.
  EXPECT_EQ(hub_->Stop(), 0);

  std::vector<json> lines;
  for (const std::string& line : Lines(hub_->Said())) {
    lines.push_back(json::parse(line));  // throws on a line that is not one object
    EXPECT_TRUE(lines.back().contains("time")) << line;
  }
  std::vector<json> jobs;
  std::vector<json> refused;
  // Each line is copied, so erasing the time here leaves the entries in lines whole for the checks
  // at the end.
  for (json line : lines) {
    line.erase("time");
    if (line["event"] == "job") jobs.push_back(line);
    if (line["event"] == "request") refused.push_back(line);
  }
  // The expected values come from the job as the API returned it, so the log and the API must tell
  // the same story. With the time and run_ms erased the whole object is compared, and an extra
  // field would fail the test too.
  const json failed = {{"level", "warning"},
                       {"event", "job"},
                       {"job", job["id"]},
                       {"register", "shop"},
                       {"operation", "goods-upload"},
                       {"command", 1},
                       {"state", "failed"},
                       {"failure", "register_refused"},
                       {"failure_message", job["failure"]["message"]},
                       {"error_code", job["errors"][0]["code"]},
                       {"error", job["errors"][0]["description"]}};
  ASSERT_EQ(jobs.size(), 3u) << hub_->Said();
  EXPECT_EQ(jobs[0]["state"], "queued");
  EXPECT_EQ(jobs[1]["state"], "running");
  jobs[2].erase("run_ms");
  EXPECT_EQ(jobs[2], failed);
  // The whole list is compared, so the requests that succeeded, such as the upload itself, must
  // have left no request line. The first path also has to appear without its query.
  EXPECT_EQ(refused, json({{{"level", "notice"},
                            {"event", "request"},
                            {"method", "GET"},
                            {"path", "/api/v1/registers"},
                            {"status", 401},
                            {"code", "unauthorized"},
                            {"address", "127.0.0.1"}},
                           {{"level", "notice"},
                            {"event", "request"},
                            {"method", "GET"},
                            {"path", "/api/v1/registers/a\n{\"level\":\"error\"}"},
                            {"status", 404},
                            {"code", "not_found"},
                            {"address", "127.0.0.1"}},
                           {{"level", "notice"},
                            {"event", "request"},
                            {"method", "POST"},
                            {"path", "/api/v1/registers/shop/goods"},
                            {"status", 400},
                            {"code", "bad_request"},
                            {"address", "127.0.0.1"}}}));
  // Beginnings of the tokens are searched for, so a token cut short in the log would be found as
  // well.
  for (const char* secret : {"token-that", "wrong-token", "secret-query", "secret-body"}) {
    EXPECT_EQ(hub_->Said().find(secret), std::string::npos) << secret;
  }
  // The last two lines are checked from the end, so this does not depend on how many lines came
  // before.
  EXPECT_EQ(lines.back()["msg"], "stopped");
  EXPECT_EQ(lines[lines.size() - 2]["msg"], "stopping (SIGTERM)");
}

// A caller refused again and again gets a bounded number of lines, and one
// that counts the rest: every refusal is told, not every one is written.
TEST_F(HubLogTest, AFloodOfRefusalsIsCountedNotWritten) {
  StartHub(json::array({Register("shop")}));
  constexpr int kRefused = 500;
  for (int i = 0; i < kRefused; ++i) ASSERT_EQ(Client().Get("/api/v1/registers/nowhere").status, 404);
  EXPECT_EQ(hub_->Stop(), 0);
  int written = 0;
  long long counted = 0;
  for (const std::string& line : Lines(hub_->Said())) {
    if (line.find("event=request ") != std::string::npos) {
      ++written;
      EXPECT_NE(line.find(" method=GET path=/api/v1/registers/nowhere status=404"), std::string::npos) << line;
    }
    const std::string mark = "notice event=requests_suppressed address=127.0.0.1 suppressed=";
    if (const size_t at = line.find(mark); at != std::string::npos)
      counted += std::stoll(line.substr(at + mark.size()));
  }
  // Two windows at most: a minute's boundary may fall within the flood.
  EXPECT_LE(written, 40) << hub_->Said();
  EXPECT_EQ(written + counted, kRefused) << hub_->Said();
}

// Standard error is the journal's stream, as systemd names it: each line
// starts with its priority and carries no time.
TEST_F(HubLogTest, UnderSystemdTheJournalGetsThePriority) {
  const std::string dir = dir_.Path("hub");
  std::filesystem::create_directories(dir);
  // The file must exist before the hub starts, because its device and inode numbers are needed for
  // the variable. The hub's output has to go to this same file: a new file in its place would have
  // another inode and no longer match.
  std::ofstream(dir + "/hub.log") << "";
  struct stat status {};
  ASSERT_EQ(::stat((dir + "/hub.log").c_str(), &status), 0);
  ::setenv("JOURNAL_STREAM", (std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino)).c_str(), 1);
  // The variable is set before the start so that the hub inherits it, and removed straight after
  // so that hubs started by later tests do not.
  StartHub(json::array({Register("shop")}));
  ::unsetenv("JOURNAL_STREAM");
  EXPECT_EQ(Client().Get("/api/v1/registers/nowhere").status, 404);
  EXPECT_EQ(hub_->Stop(), 0);
  const auto lines = Lines(hub_->Said());
  // Four lines: listening, the refused request, stopping and stopped. The request for an unknown
  // register is the only one made here.
  ASSERT_EQ(lines.size(), 4u) << hub_->Said();
  // Only the beginning is compared, since the port that follows differs between runs. A message
  // with spaces is quoted, while the single word at the end of the log stands bare.
  EXPECT_EQ(lines[0].rfind("<6>info event=hub msg=\"listening on 127.0.0.1:", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1],
            "<5>notice event=request method=GET path=/api/v1/registers/nowhere status=404 code=unknown_register "
            "address=127.0.0.1");
  EXPECT_EQ(lines[2], "<6>info event=hub msg=\"stopping (SIGTERM)\"");
  EXPECT_EQ(lines[3], "<6>info event=hub msg=stopped");
}

}  // namespace
}  // namespace varkel::testkit
