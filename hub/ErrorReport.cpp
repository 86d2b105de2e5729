#include "ErrorReport.h"

#include <regex>

#include "FileText.h"
#include "Records.h"

namespace varkel::hub {
namespace {

using nlohmann::json;

constexpr std::string_view kSite = "Funkcja: ";
const std::string kDescription =
    "Opis b\xC5\x82\xC4\x99"
    "du: ";                                                // "Opis błędu: "
const std::string kDetails = "Szczeg\xC3\xB3\xC5\x82y: ";  // "Szczegóły: "
const std::string kIndent(11, ' ');

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

json ParseErrorFile(std::string_view bytes) {
  // "yyyy.mm.dd hh:nn Błąd nr: #<code>"
  static const std::regex heading(
      "^(\\d{4}\\.\\d{2}\\.\\d{2} \\d{2}.\\d{2}) B\xC5\x82\xC4\x85"
      "d nr: #(-?\\d+)$");
  const auto lines = FileLines(bytes);
  json blocks = json::array();
  json trace = json::array();
  size_t i = 0;
  while (i < lines.size()) {
    const std::string text = NameFromFile(lines[i]);
    std::smatch m;
    if (!std::regex_match(text, m, heading)) {
      trace.push_back(text);
      ++i;
      continue;
    }
    json block = {{"code", std::stol(m[2].str())}, {"time", m[1].str()},       {"site", nullptr},
                  {"description", nullptr},        {"details", json::array()}, {"trace", trace}};
    trace = json::array();
    ++i;
    if (i < lines.size() && StartsWith(lines[i], kSite)) {
      block["site"] = PlainFromFile(lines[i].substr(kSite.size()));
      ++i;
    }
    if (i < lines.size()) {
      const std::string d = NameFromFile(lines[i]);
      if (StartsWith(d, kDescription)) {
        block["description"] = d.substr(kDescription.size());
        ++i;
      }
    }
    if (i + 1 < lines.size() && lines[i].empty() && StartsWith(NameFromFile(lines[i + 1]), kDetails)) {
      block["details"].push_back(NameFromFile(lines[i + 1]).substr(kDetails.size()));
      i += 2;
      while (i < lines.size() && StartsWith(lines[i], kIndent)) {
        block["details"].push_back(NameFromFile(lines[i].substr(kIndent.size())));
        ++i;
      }
    }
    blocks.push_back(block);
  }
  if (!trace.empty() && blocks.empty()) {
    blocks.push_back({{"code", nullptr},
                      {"time", nullptr},
                      {"site", nullptr},
                      {"description", nullptr},
                      {"details", json::array()},
                      {"trace", trace}});
  }
  return blocks;
}

FailureKind KindOf(const json& blocks) {
  if (!blocks.is_array() || blocks.empty() || !blocks[0]["code"].is_number_integer()) return FailureKind::kToolFailed;
  const long code = blocks[0]["code"].get<long>();
  const std::string site = blocks[0]["site"].is_string() ? blocks[0]["site"].get<std::string>() : "";
  switch (code) {
    case 9000000:
    case 9000001:
    case 9000002:
    case 9000003:
    case 9000004: return FailureKind::kSettings;
    case 9000005: return FailureKind::kBadRequest;
    case 9000007:
    case 9000008: return FailureKind::kUnreachable;
    case 9000009:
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
  if (code > 9000000) return FailureKind::kToolFailed;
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
  }
  return "tool_failed";
}

int KindStatus(FailureKind kind) {
  switch (kind) {
    case FailureKind::kBadRequest: return 400;
    case FailureKind::kRefused: return 422;
    case FailureKind::kNoAnswer: return 504;
    case FailureKind::kUnreachable: return 502;
    case FailureKind::kSettings: return 500;
    case FailureKind::kToolFailed: return 500;
    case FailureKind::kCancelled: return 503;
    case FailureKind::kInterrupted: return 500;
  }
  return 500;
}

}  // namespace varkel::hub
