/*
 * Takes an error file apart in one forward pass over its lines. Heading decides where a block
 * starts; lines outside a block gather in a trace that the next heading takes over. After a
 * heading the site, the description and the details may each be absent, but they are looked for
 * only in the writer's order. Labels with Polish letters are first converted as the writer
 * converts them, so the comparison is byte for byte.
 */
#include "format/ErrorFileReader.h"

#include <cctype>
#include <charconv>

#include "format/ErrorBlock.h"
#include "format/LineEnds.h"
#include "platform/CodePage.h"

namespace varkel {
namespace {

using platform::Ansi;

// isdigit takes only unsigned char values and EOF, so a byte above 0x7F has to lose its sign
// first.
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// "yyyy.mm.dd hh" then any one character, then "nn": the time of a heading.
bool IsStamp(std::string_view text) {
  // A 9 stands for a digit, a ? for any character, the rest for themselves: "2026-12-15 01:02"
  // fails at its first dash.
  static constexpr std::string_view kPattern = "9999.99.99 99?99";
  if (text.size() != kPattern.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (kPattern[i] == '9' ? !IsDigit(text[i]) : kPattern[i] != '?' && text[i] != kPattern[i]) return false;
  }
  return true;
}

// The time and the code of a heading line; nothing for any other line.
std::optional<std::pair<std::string, int64_t>> Heading(std::string_view line) {
  static const std::string words = ErrorFileText(Ansi(kHeadingWords));
  static constexpr size_t kStamp = 16;
  // The <= leaves at least one byte after the words, which code.front() below relies on.
  if (line.size() <= kStamp + words.size() || line.substr(kStamp, words.size()) != words) return std::nullopt;
  const std::string_view stamp = line.substr(0, kStamp);
  std::string_view code = line.substr(kStamp + words.size());
  if (!IsStamp(stamp)) return std::nullopt;
  const std::string_view digits = code.front() == '-' ? code.substr(1) : code;
  if (digits.empty()) return std::nullopt;
  for (const char c : digits) {
    if (!IsDigit(c)) return std::nullopt;
  }
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(code.data(), code.data() + code.size(), value);
  // Twenty nines pass the digit test but overflow int64_t; from_chars reports that, and the line
  // counts as no heading.
  if (ec != std::errc() || end != code.data() + code.size()) return std::nullopt;
  return std::pair{std::string(stamp), value};
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

std::vector<ReadErrorBlock> ReadErrorFile(std::string_view bytes) {
  static const std::string description = ErrorFileText(Ansi(kDescriptionLabel));
  static const std::string details = ErrorFileText(Ansi(kDetailsLabel));
  static const std::string indent(kDetailsIndent, ' ');
  const std::vector<std::string_view> lines = LineViews(bytes);
  std::vector<ReadErrorBlock> blocks;
  std::vector<std::string> trace;
  size_t i = 0;
  while (i < lines.size()) {
    const auto heading = Heading(lines[i]);
    if (!heading) {
      trace.emplace_back(lines[i]);
      ++i;
      continue;
    }
    ReadErrorBlock block;
    block.code = heading->second;
    block.time = heading->first;
    block.trace = std::move(trace);
    // A moved-from vector has unspecified content, so it is emptied before it collects lines
    // again.
    trace.clear();
    ++i;
    // The site label is plain ASCII, the same bytes in UTF-8 and in both code pages, so it is
    // compared unconverted.
    if (i < lines.size() && StartsWith(lines[i], kSiteLabel)) {
      block.site = std::string(lines[i].substr(kSiteLabel.size()));
      ++i;
    }
    if (i < lines.size() && StartsWith(lines[i], description)) {
      block.description = std::string(lines[i].substr(description.size()));
      ++i;
    }
    // The empty line is taken only together with a details label after it; otherwise it stays for
    // the next block's trace.
    if (i + 1 < lines.size() && lines[i].empty() && StartsWith(lines[i + 1], details)) {
      block.details.emplace_back(lines[i + 1].substr(details.size()));
      i += 2;
      while (i < lines.size() && StartsWith(lines[i], indent)) {
        block.details.emplace_back(lines[i].substr(indent.size()));
        ++i;
      }
    }
    blocks.push_back(std::move(block));
  }
  if (!trace.empty() && blocks.empty()) {
    ReadErrorBlock lines_only;
    lines_only.trace = std::move(trace);
    blocks.push_back(std::move(lines_only));
  }
  return blocks;
}

}  // namespace varkel
