// End-to-end support for the hub: varkel-hub started as its own process on
// 127.0.0.1 (a port the system picks) with settings of the test's own, and a
// client whose every answer is checked against docs/openapi.json. The hub
// does not outlive the test's process, however that ends.
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "OpenApi.h"

namespace httplib {
class Client;
}

namespace varkel::testkit {

class HubProcess {
 public:
  // `settings` are completed with the listen address, the tool, posnet_pl.lng,
  // a work directory and a state directory under `dir` where they do not name
  // their own; `args` go on its command line after them.
  HubProcess(nlohmann::json settings, const std::string& dir, const std::vector<std::string>& args = {});
  ~HubProcess();
  HubProcess(const HubProcess&) = delete;
  HubProcess& operator=(const HubProcess&) = delete;

  int Port() const { return port_; }
  int Pid() const { return pid_; }
  const std::string& WorkDir() const { return work_dir_; }
  // What it has written to standard error so far.
  std::string Said() const;
  // SIGTERM and the exit status (-1 if it did not exit normally within 60 s).
  int Stop();
  // SIGKILL, as a power cut or an operator's kill -9 would, and waits for
  // its end.
  void Kill();

 private:
  int pid_ = -1;
  int port_ = 0;
  std::string work_dir_;
  std::string log_;
};

// An address of this machine other than a loopback one, or "" when it has
// none (no route out).
std::string OtherAddress();

// Starts varkel-hub with `settings` and returns its exit status and what it
// said, for settings it must refuse.
int RunHubExpectingExit(const nlohmann::json& settings, const std::string& dir, std::string& said);

struct Answer {
  int status = 0;
  nlohmann::json body;  // null when the body is not JSON
  std::string raw;
  std::string location;
  std::string content_type;
  std::string header(const std::string& name) const;
  std::multimap<std::string, std::string> headers;
};

class HubClient {
 public:
  explicit HubClient(int port, std::string token = "");
  ~HubClient();

  Answer Get(const std::string& target, const std::multimap<std::string, std::string>& headers = {});
  Answer Post(const std::string& target, const std::string& body, const std::string& type = "application/json",
              const std::multimap<std::string, std::string>& headers = {});
  Answer Put(const std::string& target, const std::string& body, const std::string& type = "application/json");
  Answer Delete(const std::string& target);
  Answer Options(const std::string& target, const std::multimap<std::string, std::string>& headers);
  // Polls the job until it has finished.
  nlohmann::json Finish(const std::string& location);

 private:
  Answer Checked(const std::string& method, const std::string& target, Answer answer);

  std::unique_ptr<httplib::Client> client_;
  std::string token_;
  OpenApi api_;
};

}  // namespace varkel::testkit
