#include "api/RegisterRoutes.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "api/Requests.h"
#include "base/HubError.h"
#include "base/JsonBody.h"
#include "exchange/Records.h"
#include "jobs/CommandTable.h"

namespace varkel::hub {
namespace {

using nlohmann::json;

// An upload's exchange file: built from JSON items, or the body itself when
// the caller sends the file.
std::string UploadFile(const HttpRequest& req, const char* key, std::string (*build)(const json&)) {
  CheckMediaType(req);
  if (IsFile(MediaType(req))) return req.body;
  const json body = ParseJsonBody(req.body, kMaxJsonDepth, &ParseUpload);
  if (body.is_object()) {
    if (!body.contains(key)) {
      throw HubError(400, "bad_request", std::string("the body needs \"") + key + "\": an array of items",
                     json{{"field", key}});
    }
    for (const auto& [name, value] : body.items()) {
      if (name != key) throw HubError(400, "bad_request", "unknown field \"" + name + "\"", json{{"field", name}});
    }
    return build(body[key]);
  }
  return build(body);
}

}  // namespace

void AddRegisterRoutes(HttpServer& s, Hub& hub, const Gate& gate, const Submitter& submitter) {
  // A token sees the registers it may read, and no others.
  s.Route("GET", "/api/v1/registers", [&hub, &gate](const HttpRequest& req, HttpResponse& res) {
    const std::vector<std::string> readable = Readable(gate, req, hub.Config());
    json registers = json::array();
    for (json& r : hub.Registers()) {
      if (std::find(readable.begin(), readable.end(), r["id"]) != readable.end()) registers.push_back(std::move(r));
    }
    SendJson(res, 200, {{"registers", registers}});
  });
  // What can be told from a register route's head alone is answered before
  // its body is read: the token's right, the register, the wait, an
  // upload's media type. The right comes first, so that a token learns
  // nothing of registers beyond it.
  const auto known = [&submitter](Operation operation) { return submitter.Known(operation); };
  const auto known_command = [&submitter](Operation operation) { return submitter.KnownCommand(operation); };
  const auto known_upload = [&submitter](Operation operation) { return submitter.KnownUpload(operation); };

  s.Route(
      "GET", RegisterPath(""),
      [&hub](const HttpRequest& req, HttpResponse& res) {
        const auto r = hub.RegisterJson(req.matches[1]);
        if (!r) throw HubError(404, "unknown_register", "no register \"" + req.matches[1] + "\"");
        SendJson(res, 200, *r);
      },
      known(Operation::kRead));

  // Queues a command and answers with its job.
  const auto submit = [&submitter](const HttpRequest& req, HttpResponse& res, const Command& command,
                                   ToolRequest request, size_t lines, std::function<void()> wake) {
    return submitter.Submit(req, res, command, std::move(request), lines, std::move(wake));
  };
  const auto readout = [submit](const Command& command) {
    return [submit, command](const HttpRequest& req, HttpResponse& res, std::function<void()> wake) {
      ToolRequest request;
      request.arguments = {std::to_string(command.code), kExchangeFile};
      request.read_output = true;
      return submit(req, res, command, std::move(request), 0, std::move(wake));
    };
  };
  const auto upload = [submit](const Command& command, const char* key, std::string (*build)(const json&)) {
    return [submit, command, key, build](const HttpRequest& req, HttpResponse& res, std::function<void()> wake) {
      ToolRequest request;
      request.arguments = {std::to_string(command.code), kExchangeFile};
      request.input = UploadFile(req, key, build);
      const size_t lines = CountLines(*request.input);
      return submit(req, res, command, std::move(request), lines, std::move(wake));
    };
  };

  s.RouteWaiting("POST", RegisterPath("/goods"), upload(kGoodsUpload, "goods", &GoodsFile),
                 known_upload(Operation::kGoods));
  s.RouteWaiting("GET", RegisterPath("/goods"), readout(kPriceList), known_command(Operation::kRead));
  s.RouteWaiting("GET", RegisterPath("/sales"), readout(kSales), known_command(Operation::kRead));
  s.RouteWaiting("POST", RegisterPath("/packaging"), upload(kPackagingUpload, "packaging", &PackagingFile),
                 known_upload(Operation::kPackaging));
  s.RouteWaiting("GET", RegisterPath("/packaging/sales"), readout(kPackagingSales), known_command(Operation::kRead));
  s.RouteWaiting("GET", RegisterPath("/barcodes"), readout(kBarcodesRead), known_command(Operation::kRead));
  s.RouteWaiting("POST", RegisterPath("/barcodes"), upload(kBarcodesUpload, "barcodes", &BarcodesFile),
                 known_upload(Operation::kBarcodes));
  s.RouteWaiting(
      "DELETE", RegisterPath("/barcodes"),
      [submit](const HttpRequest& req, HttpResponse& res, std::function<void()> wake) {
        ToolRequest request;
        request.arguments = {"15"};
        return submit(req, res, kBarcodesDeleteAll, std::move(request), 0, std::move(wake));
      },
      known_command(Operation::kBarcodes));
  s.RouteWaiting(
      "DELETE", RegisterPath("/goods/([0-9]{1,5})/barcodes"),
      [submit](const HttpRequest& req, HttpResponse& res, std::function<void()> wake) {
        const long plu = std::stol(req.matches[2]);
        if (plu < 1 || plu > 65535) {
          throw HubError(400, "bad_request", "the goods number must be from 1 to 65535", json{{"field", "plu"}});
        }
        ToolRequest request;
        request.arguments = {"14", std::to_string(plu)};
        return submit(req, res, kBarcodesDeleteItem, std::move(request), 0, std::move(wake));
      },
      known_command(Operation::kBarcodes));
}

}  // namespace varkel::hub
