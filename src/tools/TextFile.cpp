/*
 * Reads files whole or line by line as 8-bit text and writes them whole, turning the failures that
 * platform reports into exceptions that name the full path. LineReader keeps a window of raw
 * bytes: Fill drops the part already taken and appends a piece, and Next cuts the lines out at
 * start_. A file with a byte-order mark goes another way: the constructor decodes it into a list,
 * which Next then hands out. NotOurs and DeleteOwnFile give their reason as text instead of
 * throwing.
 */
#include "tools/TextFile.h"

#include <filesystem>

#include "platform/CodePage.h"
#include "platform/Files.h"
#include "tools/Exceptions.h"

namespace varkel {

using platform::Encoding;
using platform::UnicodeToAnsi;

std::string FullPath(const std::string& path) {
  std::error_code ec;
  const auto full = std::filesystem::absolute(path, ec);
  // A path that cannot be made absolute is given back as it came, so a message can still name the
  // file.
  return ec ? path : full.lexically_normal().string();
}

namespace {

// substr cuts the length to what is there, so a text shorter than the prefix just compares
// unequal.
bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

std::string DecodeToAnsi(std::string bytes) {
  const std::string_view view(bytes);
  if (StartsWith(view, "\xEF\xBB\xBF")) return UnicodeToAnsi(view.substr(3), Encoding::kUtf8);
  if (StartsWith(view, "\xFF\xFE")) return UnicodeToAnsi(view.substr(2), Encoding::kUtf16Le);
  if (StartsWith(view, "\xFE\xFF")) return UnicodeToAnsi(view.substr(2), Encoding::kUtf16Be);
  return bytes;
}

bool IsRegularFile(const std::string& path) { return platform::KindOfTarget(path) == platform::FileKind::kRegular; }

namespace {

// The failed step picks both the wording and the class: EFOpenError for opening, EInOutError for
// anything later.
[[noreturn]] void ThrowFileFailure(const std::string& path, const platform::FileFailure& failed) {
  const char* what = failed.step == platform::FileFailure::Step::kOpen ? "Cannot open file" : "Cannot read file";
  const std::string message = std::string(what) + " \"" + FullPath(path) + "\". " + failed.reason;
  if (failed.step == platform::FileFailure::Step::kOpen) throw EFOpenError(message);
  throw EInOutError(message);
}

constexpr size_t kChunk = 1 << 16;

}  // namespace

std::string ReadWholeFile(const std::string& path) {
  std::string data;
  if (const platform::FileResult failed = platform::ReadWholeFile(path, data)) ThrowFileFailure(path, *failed);
  return data;
}

LineReader::LineReader(const std::string& path) : path_(path) {
  if (const platform::FileResult failed = reader_.Open(path)) ThrowFileFailure(path, *failed);
  while (buffer_.size() < 3 && !eof_) Fill();
  // Three bytes are enough for the longest mark; a shorter file gets here through eof_.
  const std::string_view head(buffer_);
  if (StartsWith(head, "\xEF\xBB\xBF") || StartsWith(head, "\xFF\xFE") || StartsWith(head, "\xFE\xFF")) {
    // A Unicode file is decoded whole, as before: its lines are not the
    // bytes between line ends.
    while (!eof_) Fill();
    // If the file changed meanwhile, decoded_ stays empty and the first Next gives false.
    if (!changed_) decoded_ = SplitLines(DecodeToAnsi(std::move(buffer_)));
    buffer_.clear();
    whole_ = true;
  }
}

LineReader::~LineReader() = default;

void LineReader::Fill() {
  // Moves the untaken bytes to the front, so a position in buffer_ held across this call is off by
  // the old start_.
  buffer_.erase(0, start_);
  start_ = 0;
  size_t got = 0;
  if (const platform::FileResult failed = reader_.ReadSome(buffer_, kChunk, got)) ThrowFileFailure(path_, *failed);
  if (got == 0) eof_ = true;
  // Asked after every read, so that each line given was read before any
  // change: a piece read after one may mix old and new bytes, and what is
  // left of the file is dropped with it.
  if (reader_.Changed()) {
    changed_ = true;
    eof_ = true;
    buffer_.clear();
    start_ = 0;
  }
}

bool LineReader::Next(std::string& line) {
  if (whole_) {
    if (next_decoded_ == decoded_.size()) return false;
    // Moved out, since each decoded line is given once.
    line = std::move(decoded_[next_decoded_++]);
    return true;
  }
  size_t scanned = start_;
  for (;;) {
    const size_t end = buffer_.find_first_of("\r\n", scanned);
    // A CR at the end of what is read may be the first half of CR LF.
    if (end != std::string::npos && (end + 1 < buffer_.size() || buffer_[end] == '\n' || eof_)) {
      line.assign(buffer_, start_, end - start_);
      start_ = end + 1;
      if (buffer_[end] == '\r' && start_ < buffer_.size() && buffer_[start_] == '\n') ++start_;
      return true;
    }
    if (eof_) {
      // "a\n" has nothing left here and gives no extra empty line, while "a\nb" still gives "b".
      if (start_ == buffer_.size()) return false;
      line.assign(buffer_, start_);
      start_ = buffer_.size();
      return true;
    }
    // Kept relative to start_ across Fill, so that bytes already searched are not searched again.
    // A CR waiting for its LF is the exception: the search resumes on it.
    scanned = (end == std::string::npos ? buffer_.size() : end) - start_;
    Fill();
    // After a change this may lie past the emptied buffer_; find_first_of then finds nothing and
    // the eof_ branch ends the reading.
    scanned += start_;
  }
}

void WriteLinesAtomically(const std::string& path, const std::vector<std::string>& lines) {
  WriteBytesAtomically(path, JoinCrLf(lines));
}

void WriteBytesAtomically(const std::string& path, std::string_view bytes) {
  const platform::FileResult failed = platform::ReplaceWithBytes(path, bytes);
  if (!failed) return;
  if (failed->step == platform::FileFailure::Step::kWrite) {
    throw EInOutError("Cannot write file \"" + FullPath(path) + "\". " + failed->reason);
  }
  throw EFCreateError("Cannot create file \"" + FullPath(path) + "\". " + failed->reason);
}

std::string NotOurs(const std::string& path) {
  // A link is judged as itself here, unlike in IsRegularFile, which asks about its target.
  switch (platform::KindOf(path)) {
    case platform::FileKind::kMissing:
    case platform::FileKind::kRegular:
    case platform::FileKind::kSymlink: return {};
    case platform::FileKind::kDirectory:
    case platform::FileKind::kOther: break;
  }
  return "Not a regular file";
}

std::string DeleteOwnFile(const std::string& path) {
  // NotOurs is empty for a missing file too, so without this line RemoveEntry would be called with
  // nothing there.
  if (platform::KindOf(path) == platform::FileKind::kMissing) return {};
  if (std::string why = NotOurs(path); !why.empty()) return why;
  const platform::FileResult failed = platform::RemoveEntry(path);
  return failed ? failed->reason : std::string();
}

}  // namespace varkel
