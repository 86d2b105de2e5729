#include "tools/TextFile.h"

#include "platform/CodePage.h"
#include "platform/Files.h"
#include "tools/Exceptions.h"

namespace varkel {

using platform::Encoding;
using platform::UnicodeToAnsi;

namespace {

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

std::string Quoted(const std::string& path) { return "\"" + platform::FullPath(path) + "\". "; }

}  // namespace

std::string DecodeToAnsi(std::string bytes) {
  const std::string_view view(bytes);
  if (StartsWith(view, "\xEF\xBB\xBF")) return UnicodeToAnsi(view.substr(3), Encoding::kUtf8);
  if (StartsWith(view, "\xFF\xFE")) return UnicodeToAnsi(view.substr(2), Encoding::kUtf16Le);
  if (StartsWith(view, "\xFE\xFF")) return UnicodeToAnsi(view.substr(2), Encoding::kUtf16Be);
  return bytes;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < n) lines.emplace_back(text.substr(start));
  return lines;
}

bool IsRegularFile(const std::string& path) { return platform::IsExistingFile(path); }

std::string ReadWholeFile(const std::string& path) {
  std::string data;
  const platform::FileFailure failure = platform::ReadFileBytes(path, data);
  if (failure.step == platform::FileFailure::Step::kOpen) {
    throw EFOpenError("Cannot open file " + Quoted(path) + failure.reason);
  }
  if (failure) throw EInOutError("Cannot read file " + Quoted(path) + failure.reason);
  return data;
}

void WriteLinesAtomically(const std::string& path, const std::vector<std::string>& lines) {
  std::string data;
  size_t total = 0;
  for (const auto& line : lines) total += line.size() + 2;
  data.reserve(total);
  for (const auto& line : lines) {
    data.append(line);
    data.append("\r\n");
  }
  const platform::FileFailure failure = platform::ReplaceFileContents(path, data);
  if (failure.step == platform::FileFailure::Step::kCreate) {
    throw EFCreateError("Cannot create file " + Quoted(path) + failure.reason);
  }
  if (failure) throw EInOutError("Cannot write file " + Quoted(path) + failure.reason);
}

void DeleteFileIfExists(const std::string& path) { platform::RemoveFileIfExists(path); }

}  // namespace varkel
