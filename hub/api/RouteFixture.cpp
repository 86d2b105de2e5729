#include "api/RouteFixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <fstream>

#include "base/StandInTool.h"
#include "api/Requests.h"

namespace varkel::hub {

namespace fs = std::filesystem;
namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using nlohmann::json;

const char* const kStandInReadOut =
    "\"1\",\"Towar\",\"5900000000001\",\"12.34\",\"\",\"\",\"1\",\"0\",\"1\",\"2\",\"0\"\r\n";

std::string Answer::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return "";
}

json Answer::Json() const { return json::parse(body, nullptr, false); }

std::string Answer::Code() const {
  const json j = Json();
  if (j.is_object() && j.contains("error") && j["error"].is_object() && j["error"].contains("code")) {
    return j["error"]["code"].get<std::string>();
  }
  return "";
}

void RouteFixture::SetUp() {
  dir_ = fs::temp_directory_path() / ("hub-routes-" + std::to_string(::getpid()));
  fs::remove_all(dir_);
  settings_ =
      StandInToolSettings(dir_, "if [ -n \"$7\" ]; then cp " + (dir_ / "readout.txt").string() + " \"$7\"; fi\n",
                          {{"till-1", 1}, {"till-2", 2}, {"till-3", 3}});
  std::ofstream(dir_ / "readout.txt", std::ios::binary) << kStandInReadOut;
  settings_.listen_port = 0;
  settings_.probe_seconds = std::chrono::seconds(0);
  settings_.tokens = {{"all",
                       TokenOf("all"),
                       {"*"},
                       {Operation::kRead, Operation::kGoods, Operation::kBarcodes, Operation::kPackaging}},
                      {"reader", TokenOf("reader"), {"till-1"}, {Operation::kRead}},
                      {"writer", TokenOf("writer"), {"till-1"}, {Operation::kGoods}},
                      {"pair", TokenOf("pair"), {"till-1", "till-2"}, {Operation::kRead}}};
}

void RouteFixture::TearDown() {
  if (server_) server_->Stop();
  if (serving_.joinable()) serving_.join();
  server_.reset();
  submitter_.reset();
  hub_.reset();
  fs::remove_all(dir_);
}

void RouteFixture::Serve(const std::function<void(HttpServer&, Hub&, const Gate&, const Submitter&)>& add) {
  hub_ = std::make_unique<Hub>(settings_);
  gate_ = std::make_unique<Gate>(RightsOf(settings_), settings_.allowed_origins);
  submitter_ = std::make_unique<Submitter>(*hub_, *gate_);
  server_ = std::make_unique<HttpServer>(HttpServer::Options{});
  server_->SetExceptionHandler([](const HttpRequest&, HttpResponse& res, std::exception_ptr ep) {
    try {
      std::rethrow_exception(ep);
    } catch (const Refused& e) {
      SendJson(res, RefusalStatus(e), e.Body());
    }
  });
  add(*server_, *hub_, *gate_, *submitter_);
  port_ = server_->Bind("127.0.0.1", 0);
  serving_ = std::thread([this] { server_->Serve(); });
}

Answer RouteFixture::Ask(const std::string& method, const std::string& target, const std::string& token,
                         const std::string& body, const std::vector<std::pair<std::string, std::string>>& headers) {
  net::io_context ioc;
  net::ip::tcp::socket socket(ioc);
  socket.connect({net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)});
  http::request<http::string_body> req(http::string_to_verb(method), target, 11);
  req.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
  if (!token.empty()) req.set(http::field::authorization, "Bearer " + TokenOf(token));
  for (const auto& [name, value] : headers) req.set(name, value);
  req.body() = body;
  req.prepare_payload();
  http::write(socket, req);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(socket, buffer, res);
  Answer answer{static_cast<int>(res.result_int()), res.body(), {}};
  for (const auto& field : res)
    answer.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  return answer;
}

json RouteFixture::Finished(const std::string& id) {
  for (int look = 0; look < 2000; ++look) {
    const auto job = hub_->JobJson(id);
    if (job && ((*job)["state"] == "succeeded" || (*job)["state"] == "failed")) return *job;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return nullptr;
}

}  // namespace varkel::hub
