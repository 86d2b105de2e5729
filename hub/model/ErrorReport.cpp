#include "model/ErrorReport.h"

#include "exchange/FileText.h"
#include "format/ErrorBlock.h"
#include "format/ErrorFileReader.h"

namespace varkel::hub {

using nlohmann::json;

json ParseErrorFile(std::string_view bytes) {
  json blocks = json::array();
  for (const ReadErrorBlock& read : ReadErrorFile(bytes)) {
    json block = {{"code", nullptr},        {"time", nullptr},          {"site", nullptr},
                  {"description", nullptr}, {"details", json::array()}, {"trace", json::array()}};
    if (read.code) {
      block["code"] = *read.code;
      block["time"] = read.time;
    }
    if (read.site) block["site"] = PlainFromFile(*read.site);
    if (read.description) block["description"] = NameFromFile(*read.description);
    for (const std::string& d : read.details) block["details"].push_back(NameFromFile(d));
    for (const std::string& t : read.trace) block["trace"].push_back(NameFromFile(t));
    blocks.push_back(block);
  }
  return blocks;
}

FailureKind KindOf(const json& blocks) {
  if (!blocks.is_array() || blocks.empty() || !blocks[0]["code"].is_number_integer()) return FailureKind::kToolFailed;
  const int64_t code = blocks[0]["code"].get<int64_t>();
  const std::string site = blocks[0]["site"].is_string() ? blocks[0]["site"].get<std::string>() : "";
  switch (code) {
    case kBadLinkKind:
    case kUnsupportedCommand:
    case kWrongArgumentCount:
    case kBadPortNumber:
    case kBadPortSpeed: return FailureKind::kSettings;
    case kBadInputLine: return FailureKind::kBadRequest;
    case kLanNotOpen:
    case kNoDeviceConnection: return FailureKind::kUnreachable;
    case kOtherProgramError:
      // A number the tool could not read in the exchange file ends the run
      // this way; anything else that ends it early is the tool's own failure.
      for (const auto& d : blocks[0]["details"]) {
        if (d.is_string() && d.get<std::string>().rfind("EConvertError", 0) == 0) return FailureKind::kBadRequest;
      }
      return FailureKind::kToolFailed;
    case 3:
    case 22:
    case 65539: return FailureKind::kNoAnswer;
    default: break;
  }
  if (code > kFirstProgramCode) return FailureKind::kToolFailed;
  // Codes under 1000 are the link's (connection refused, host unknown, the
  // line lost); from 1000 on the register's own refusals.
  if (code > 0 && code < 1000) return FailureKind::kUnreachable;
  return FailureKind::kRefused;
}

const char* KindName(FailureKind kind) {
  switch (kind) {
    case FailureKind::kBadRequest: return "bad_request";
    case FailureKind::kRefused: return "register_refused";
    case FailureKind::kNoAnswer: return "register_no_answer";
    case FailureKind::kUnreachable: return "register_unreachable";
    case FailureKind::kSettings: return "settings";
    case FailureKind::kToolFailed: return "tool_failed";
    case FailureKind::kCancelled: return "cancelled";
    case FailureKind::kInterrupted: return "interrupted";
    case FailureKind::kVerifyMismatch: return "verify_mismatch";
  }
  return "tool_failed";
}

std::optional<FailureKind> FailureKindNamed(std::string_view name) {
  for (const auto kind : {FailureKind::kBadRequest, FailureKind::kRefused, FailureKind::kNoAnswer,
                          FailureKind::kUnreachable, FailureKind::kSettings, FailureKind::kToolFailed,
                          FailureKind::kCancelled, FailureKind::kInterrupted, FailureKind::kVerifyMismatch}) {
    if (name == KindName(kind)) return kind;
  }
  return std::nullopt;
}

}  // namespace varkel::hub
