/*
 * Drives headless Chromium through chromedriver's HTTP interface. The constructor starts
 * chromedriver, waits until it answers and opens a session, whose id is part of the path of each
 * later command. Commands go through Call, which unwraps the reply's value and turns failures into
 * exceptions. Clicking and typing first look an element up by CSS selector and then act on the
 * reference they got. Destruction closes the session before it ends chromedriver.
 */
#include "WebDriver.h"

#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace varkel::testkit {
namespace {

using nlohmann::json;

constexpr char kChromium[] = "/usr/bin/chromium";
constexpr char kDriver[] = "/usr/bin/chromedriver";
// The field of a lookup reply that holds the element's reference; Element reads it.
constexpr char kElementKey[] = "element-6066-11e4-a52e-4f735466cecf";

// Binding to port 0 makes the system pick a free port, which getsockname then tells. The socket is
// closed so that chromedriver can bind the port itself.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Each character adds six bits, and a byte is taken off the top once eight are there. For "TWFu",
// T and W (19 and 22) give 12 bits, the upper eight being 77, 'M', with four left over for the
// next byte. Padding and line breaks are not in the table and are skipped. Old bits shifted out of
// `value` were already written, so the unsigned wrap does no harm.
std::string Base64Decode(const std::string& in) {
  static const std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  int bits = 0;
  unsigned value = 0;
  for (const char c : in) {
    const size_t at = chars.find(c);
    if (at == std::string::npos) continue;
    value = (value << 6) | static_cast<unsigned>(at);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((value >> bits) & 0xFF));
    }
  }
  return out;
}

}  // namespace

bool Browser::Available() { return ::access(kChromium, X_OK) == 0 && ::access(kDriver, X_OK) == 0; }

Browser::Browser(const std::string& profile_dir) {
  const int port = FreePort();
  std::string arg0 = kDriver;
  std::string arg1 = "--port=" + std::to_string(port);
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both output streams are discarded, which keeps chromedriver's messages out of the test's
  // output.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int rc = ::posix_spawn(&pid_, kDriver, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start chromedriver");
  client_ = std::make_unique<httplib::Client>("127.0.0.1", port);
  client_->set_read_timeout(std::chrono::seconds(60));
  // The process exists before it listens, so early requests fail and are repeated. With 200 pauses
  // of 50 ms, the pauses come to about 10 s before it gives up.
  for (int i = 0;; ++i) {
    const auto status = client_->Get("/status");
    if (status && status->status == 200) break;
    if (i == 200) throw std::runtime_error("chromedriver did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const json args = {"--headless",
                     "--no-sandbox",
                     "--disable-gpu",
                     "--disable-quic",
                     "--no-first-run",
                     "--disable-background-networking",
                     "--disable-component-update",
                     "--disable-sync",
                     "--window-size=1280,1000",
                     "--user-data-dir=" + profile_dir};
  // The JSON library turns a braced list of pairs that start with a string into an object, hence
  // the doubled braces. `args` is a list of single strings and so stays an array.
  const json session =
      Call("POST", "/session",
           {{"capabilities",
             {{"alwaysMatch",
               {{"browserName", "chrome"}, {"goog:chromeOptions", {{"binary", kChromium}, {"args", args}}}}}}}});
  session_ = session["sessionId"];
}

// The session goes first, while chromedriver can still close its browser. Its result is ignored,
// and waitpid then reaps the ended process.
Browser::~Browser() {
  if (!session_.empty()) client_->Delete("/session/" + session_);
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

// A method other than "GET" is sent as POST, and a null body becomes "{}" because WebDriver
// expects a JSON object there. The exception text carries the start of the reply, which Click
// searches for the kind of error.
json Browser::Call(const std::string& method, const std::string& path, const json& body) {
  const std::string text = body.is_null() ? "{}" : body.dump();
  const auto res = method == "GET" ? client_->Get(path) : client_->Post(path, text, "application/json");
  if (!res) throw std::runtime_error("chromedriver did not answer " + path);
  const json answer = json::parse(res->body);
  if (res->status != 200) throw std::runtime_error("chromedriver: " + path + ": " + res->body.substr(0, 500));
  return answer["value"];
}

void Browser::Open(const std::string& url) { Call("POST", "/session/" + session_ + "/url", {{"url", url}}); }

// The script runs as a function body, so it needs a `return` to give a value; without one the
// result is null. WebDriver requires `args` even when it is empty.
json Browser::Eval(const std::string& script) {
  return Call("POST", "/session/" + session_ + "/execute/sync", {{"script", script}, {"args", json::array()}});
}

// Just the JSON value true counts; 1 or "true" keeps the polling going. The deadline is tested
// between scripts, so a slow one can end after it, and with 0 seconds the script is not run.
bool Browser::Until(const std::string& script, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (Eval(script) == true) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// The reference stands for that one node and turns stale when the page replaces it, so callers
// look it up anew for each action.
std::string Browser::Element(const std::string& css) {
  const json found = Call("POST", "/session/" + session_ + "/element", {{"using", "css selector"}, {"value", css}});
  if (!found.contains(kElementKey)) throw std::runtime_error("chromedriver: no element " + css + ": " + found.dump());
  return found[kElementKey];
}

void Browser::Click(const std::string& css) {
  // The page redraws its tables every two seconds; an element found just
  // before a redraw is gone when the click comes, so it is found again.
  for (int attempt = 1;; ++attempt) {
    try {
      // Element is called inside the attempt, so each round gets a new reference.
      Call("POST", "/session/" + session_ + "/element/" + Element(css) + "/click");
      return;
    } catch (const std::runtime_error& e) {
      // Errors other than a stale element are passed on at once, and the fifth stale one is too.
      if (attempt == 5 || std::string(e.what()).find("stale element") == std::string::npos) throw;
    }
  }
}

// Looks the element up once and does not retry, so a stale reference reaches the caller as an
// exception.
void Browser::Type(const std::string& css, const std::string& text) {
  Call("POST", "/session/" + session_ + "/element/" + Element(css) + "/value", {{"text", text}});
}

// WebDriver sends the picture as Base64 text inside JSON; the returned string holds raw bytes,
// zeros included.
std::string Browser::Screenshot() { return Base64Decode(Call("GET", "/session/" + session_ + "/screenshot")); }

}  // namespace varkel::testkit
