#include "HubHarness.h"

#include <gtest/gtest.h>
#include <asio.hpp>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/TiedProcess.h"

namespace varkel::testkit {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Fills in absent keys, so a value the test gave is kept, even an explicit null. Port 0 makes the
// system pick a free port, which is why the real one has to be learnt from the ready file.
json Complete(json settings, const std::string& dir) {
  const std::string bin = std::string(VARKEL_BINARY_DIR) + "/bin/";
  if (!settings.contains("listen")) settings["listen"] = "127.0.0.1:0";
  if (!settings.contains("varkel")) settings["varkel"] = bin + "varkel";
  if (!settings.contains("posnet_lng")) settings["posnet_lng"] = std::string(VARKEL_SOURCE_DIR) + "/data/posnet_pl.lng";
  if (!settings.contains("work_dir")) settings["work_dir"] = dir + "/work";
  if (!settings.contains("state_dir")) settings["state_dir"] = dir + "/state";
  if (!settings.contains("registers")) settings["registers"] = json::array();
  return settings;
}

// Its standard error to `log`, its standard output beside it.
pid_t Spawn(const std::vector<std::string>& args, const std::string& log) {
  return StartTiedProcess(args, log + ".out", log);
}

// Polls with WNOHANG, since a blocking waitpid could not keep to the limit. A child still alive at
// the deadline is killed and then reaped, which leaves no zombie. After either return the pid no
// longer belongs to the child and must not be signalled.
int WaitExit(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) != pid) {
    if (Clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // An exit code of 3 gives 3; a child ended by a signal has no exit code and gives -1, the same
  // as a timeout.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that cannot be opened reads as an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Creates the directory as well, which the callers rely on: the log that Spawn opens lies in it.
// The stream is a temporary, so the file is flushed and closed before its path is handed on.
std::string WriteSettings(const json& settings, const std::string& dir) {
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/hub-settings.json";
  std::ofstream(path) << settings.dump(1);
  return path;
}

}  // namespace

HubProcess::HubProcess(json settings, const std::string& dir, const std::vector<std::string>& args)
    : log_(dir + "/hub.log") {
  settings = Complete(std::move(settings), dir);
  work_dir_ = settings["work_dir"];
  const std::string ready = dir + "/hub.ready";
  // A ready file left by an earlier hub in this directory would end the wait below at once and
  // give the old port.
  std::filesystem::remove(ready);
  std::vector<std::string> command{std::string(VARKEL_BINARY_DIR) + "/bin/varkel-hub", "--settings",
                                   WriteSettings(settings, dir), "--ready-file", ready};
  command.insert(command.end(), args.begin(), args.end());
  pid_ = Spawn(command, log_);
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(ready)) {
    int status = 0;
    // A hub that refuses its settings exits early. Noticing it here puts its log into the error
    // message and saves waiting for the deadline.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("varkel-hub ended before it was ready: " + ReadAll(dir + "/hub.log"));
    }
    if (Clock::now() >= deadline) throw std::runtime_error("varkel-hub not ready within 10 s");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The port number follows the first five characters of the ready file, and stoi stops at
  // whatever comes after the digits, such as a newline.
  port_ = std::stoi(ReadAll(ready).substr(5));
}

std::string HubProcess::Said() const { return ReadAll(log_); }

// A hub that the test has not stopped or killed itself must still exit with 0 on SIGTERM, or the
// test fails. After Stop or Kill the pid is -1 and nothing is checked here.
HubProcess::~HubProcess() {
  if (pid_ > 0) {
    EXPECT_EQ(Stop(), 0) << "varkel-hub did not stop cleanly";
  }
}

int HubProcess::Stop() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  const int code = WaitExit(pid_, std::chrono::seconds(60));
  // Forgetting the pid makes a second Stop return -1 and keeps a later signal from reaching an
  // unrelated process that was given the same number.
  pid_ = -1;
  return code;
}

// The blocking wait reaps the child, so a successor can be started once this returns. No exit
// status is looked at, because a killed process has none.
void HubProcess::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

// Connecting a UDP socket makes the system choose a route and a local address without any traffic,
// and that local address is the answer.
std::string OtherAddress() {
  asio::io_context io;
  asio::ip::udp::socket probe(io);
  std::error_code ec;
  probe.open(asio::ip::udp::v4(), ec);
  if (!ec) probe.connect({asio::ip::make_address("192.0.2.1"), 9}, ec);  // sends nothing
  if (ec) return "";
  const auto address = probe.local_endpoint(ec).address();
  // `ec` is tested again because local_endpoint can fail too.
  return ec || address.is_loopback() ? "" : address.to_string();
}

// Spawns without a ready file, as no serving is expected. A hub that accepts the settings and
// keeps running is killed after 10 s and gives -1. The log is read after the exit, so it is
// complete.
int RunHubExpectingExit(const json& settings, const std::string& dir, std::string& said) {
  const pid_t pid = Spawn(
      {std::string(VARKEL_BINARY_DIR) + "/bin/varkel-hub", "--settings", WriteSettings(Complete(settings, dir), dir)},
      dir + "/hub.log");
  const int code = WaitExit(pid, std::chrono::seconds(10));
  said = ReadAll(dir + "/hub.log");
  return code;
}

// The map compares names by case, so `name` must be spelled as the hub sent it. An absent header
// and an empty one both give an empty string.
std::string Answer::header(const std::string& name) const {
  const auto found = headers.find(name);
  return found == headers.end() ? "" : found->second;
}

HubClient::HubClient(int port, std::string token)
    : client_(std::make_unique<httplib::Client>("127.0.0.1", port)), token_(std::move(token)) {
  // Leaves ample room for answers the hub holds back, such as the waiting requests of Finish.
  client_->set_read_timeout(std::chrono::seconds(150));
}

// Defined here, where httplib::Client is a complete type; the header has just a forward
// declaration, which unique_ptr cannot delete through.
HubClient::~HubClient() = default;

namespace {

// An empty token sends no Authorization header. A token is added beside the extra headers and does
// not replace an Authorization entry among them.
httplib::Headers With(const std::multimap<std::string, std::string>& extra, const std::string& token) {
  httplib::Headers headers(extra.begin(), extra.end());
  if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
  return headers;
}

// With no answer at all the test is marked failed but goes on, with status 0 and a null body.
Answer From(const httplib::Result& result) {
  Answer a;
  if (!result) {
    ADD_FAILURE() << "no answer from the hub: " << httplib::to_string(result.error());
    return a;
  }
  a.status = result->status;
  a.raw = result->body;
  a.content_type = result->get_header_value("Content-Type");
  a.location = result->get_header_value("Location");
  a.headers.insert(result->headers.begin(), result->headers.end());
  try {
    a.body = json::parse(a.raw);
  } catch (const json::exception&) {
    a.body = nullptr;
  }
  return a;
}

}  // namespace

// The document lists paths without queries, so "/a/7?wait=5" is checked as "/a/7"; without a '?'
// the whole target is used.
Answer HubClient::Checked(const std::string& method, const std::string& target, Answer answer) {
  const std::string path = target.substr(0, target.find('?'));
  for (const auto& problem : api_.Check(method, path, answer.status, answer.content_type, answer.raw)) {
    ADD_FAILURE() << "docs/openapi.json: " << problem << "\n" << answer.raw.substr(0, 2000);
  }
  return answer;
}

Answer HubClient::Get(const std::string& target, const std::multimap<std::string, std::string>& headers) {
  return Checked("GET", target, From(client_->Get(target, With(headers, token_))));
}

Answer HubClient::Post(const std::string& target, const std::string& body, const std::string& type,
                       const std::multimap<std::string, std::string>& headers) {
  return Checked("POST", target, From(client_->Post(target, With(headers, token_), body, type)));
}

Answer HubClient::Put(const std::string& target, const std::string& body, const std::string& type) {
  return Checked("PUT", target, From(client_->Put(target, With({}, token_), body, type)));
}

Answer HubClient::Delete(const std::string& target) {
  return Checked("DELETE", target, From(client_->Delete(target, With({}, token_))));
}

// Returns the answer without comparing it with the document, unlike the other requests.
Answer HubClient::Options(const std::string& target, const std::multimap<std::string, std::string>& headers) {
  return From(client_->Options(target, With(headers, token_)));
}

// Asks at most 100 times. The loop does not sleep itself, so its pace depends on how long the hub
// holds the `wait` request. A status other than 200 ends it at once and gives that answer's body,
// so callers must look at the state; null means the rounds ran out.
json HubClient::Finish(const std::string& location) {
  for (int i = 0; i < 100; ++i) {
    const Answer a = Get(location + "?wait=5");
    if (a.status != 200) return a.body;
    if (a.body["state"] == "succeeded" || a.body["state"] == "failed") return a.body;
  }
  ADD_FAILURE() << location << " did not finish";
  return nullptr;
}

}  // namespace varkel::testkit
