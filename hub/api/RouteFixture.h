// For the tests of the edge's route files: a hub of three registers
// ("till-1" to "till-3") whose tool is a stand-in script (a read-out gives
// one line of goods, every run succeeds), four tokens ("all": every right;
// "reader": reads till-1; "writer": writes goods to till-1 and reads
// nothing; "pair": reads till-1 and till-2, but not till-3), the
// edge's one submit, and a real HttpServer on 127.0.0.1 (port 0) holding the
// routes a test adds, its refusals answered with their statuses as the edge
// answers them. Ask() sends one request and reads the answer.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/Submitter.h"
#include "http/HttpServer.h"
#include "jobs/Hub.h"
#include "security/Security.h"

namespace varkel::hub {

// The bytes every read-out of the stand-in gives.
extern const char* const kStandInReadOut;

struct Answer {
  int status = 0;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;

  std::string Header(const std::string& name) const;
  nlohmann::json Json() const;
  // The error's code, "" when the body has none.
  std::string Code() const;
};

class RouteFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Builds the hub and the server with the routes `add` sets, and serves.
  void Serve(const std::function<void(HttpServer&, Hub&, const Gate&, const Submitter&)>& add);

  // One request with `token`'s bearer ("" for none) and the headers given.
  Answer Ask(const std::string& method, const std::string& target, const std::string& token = "all",
             const std::string& body = "", const std::vector<std::pair<std::string, std::string>>& headers = {});
  // The job's JSON once it has finished (bounded by a count of looks).
  nlohmann::json Finished(const std::string& id);

  static std::string TokenOf(const std::string& name) { return name + "-token-0123456789"; }

  std::filesystem::path dir_;
  Settings settings_;
  std::unique_ptr<Hub> hub_;
  std::unique_ptr<Gate> gate_;
  std::unique_ptr<Submitter> submitter_;
  std::unique_ptr<HttpServer> server_;
  std::thread serving_;
  int port_ = 0;
};

}  // namespace varkel::hub
