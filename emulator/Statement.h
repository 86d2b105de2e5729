// One use of an SQLite statement that the store keeps prepared: parameters
// bound by number (never spliced into the SQL text), rows stepped through,
// columns read by number. When the use ends the statement is reset and its
// parameters cleared, so the next use starts afresh. Any SQLite failure
// throws StoreError.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "emulator/Store.h"

namespace emulator {

// Throws StoreError saying `what` failed, with SQLite's last message.
[[noreturn]] void FailSql(sqlite3* db, const std::string& what);

class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  ~Statement() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, std::int64_t value) {
    Check(sqlite3_bind_int64(stmt_, index, value), "bind");
    return *this;
  }
  Statement& Bind(int index, std::string_view text) {
    Check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT), "bind");
    return *this;
  }

  // True while a row is there to read.
  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) FailSql(db_, "step");
    return false;
  }
  void Run() {
    while (Step()) {
    }
  }

  std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::uint32_t Uint(int column) const { return static_cast<std::uint32_t>(Int(column)); }
  std::string Text(int column) const {
    const void* bytes = sqlite3_column_blob(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    return bytes ? std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size)) : std::string();
  }

  // A column into a record's member, whatever its type.
  void Read(int column, std::uint32_t& value) const { value = Uint(column); }
  void Read(int column, std::int64_t& value) const { value = Int(column); }
  void Read(int column, std::string& value) const;

 private:
  void Check(int rc, const char* what) {
    if (rc != SQLITE_OK) FailSql(db_, what);
  }

  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

}  // namespace emulator
