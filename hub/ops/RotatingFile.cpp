#include "ops/RotatingFile.h"

#include <stdexcept>
#include <system_error>

namespace varkel::hub {
namespace {

// Nothing there, or a regular file (not a link to one).
bool Ours(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  if (ec) return status.type() == std::filesystem::file_type::not_found;
  return status.type() == std::filesystem::file_type::not_found || status.type() == std::filesystem::file_type::regular;
}

bool Exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

}  // namespace

RotatingFile::RotatingFile(std::filesystem::path path, std::uintmax_t max_bytes, unsigned kept)
    : path_(std::move(path)), max_bytes_(max_bytes), kept_(kept) {
  if (!Ours(path_)) throw std::runtime_error("the log " + path_.string() + " is not a regular file");
  Open(std::ios::app);
  if (!out_) throw std::runtime_error("cannot open the log " + path_.string());
  std::error_code ec;
  size_ = std::filesystem::file_size(path_, ec);
  if (ec) size_ = 0;
}

std::filesystem::path RotatingFile::Old(unsigned n) const {
  std::filesystem::path old = path_;
  old += "." + std::to_string(n);
  return old;
}

void RotatingFile::Open(std::ios::openmode mode) {
  out_.close();
  out_.clear();
  out_.open(path_, std::ios::binary | std::ios::out | mode);
}

bool RotatingFile::Write(std::string_view line) {
  if (size_ > 0 && size_ + line.size() > max_bytes_ && Rotate()) size_ = 0;
  if (!out_.is_open()) Open(std::ios::app);
  out_.write(line.data(), static_cast<std::streamsize>(line.size()));
  out_.flush();
  if (!out_) {
    out_.clear();
    return false;
  }
  size_ += line.size();
  return true;
}

// Every name checked before anything moves; a rename that fails midway
// leaves a gap in the numbers, never a file lost.
bool RotatingFile::Rotate() {
  if (kept_ == 0) return false;
  for (unsigned n = 1; n <= kept_; ++n) {
    if (!Ours(Old(n))) return false;
  }
  // Windows renames no file that is open.
  out_.close();
  std::error_code ec;
  bool moved = !Exists(Old(kept_)) || std::filesystem::remove(Old(kept_), ec);
  for (unsigned n = kept_ - 1; moved && n >= 1; --n) {
    if (Exists(Old(n))) std::filesystem::rename(Old(n), Old(n + 1), ec);
    moved = !ec;
  }
  if (moved) std::filesystem::rename(path_, Old(1), ec);
  moved = moved && !ec;
  Open(moved ? std::ios::trunc : std::ios::app);
  return moved;
}

}  // namespace varkel::hub
