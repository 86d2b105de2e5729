// One prepared statement of a database connection, finalized when it goes;
// a failure to prepare or step is handed to the failure callback, which
// throws (the journal's: JournalError). For the journal's own code and the
// records kept beside the jobs, under the journal's lock (Journal::Write,
// Journal::Read), as Journal::Statement (Journal.h).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace varkel::hub {

class Statement {
 public:
  // Told what was being done; it must throw.
  using Failure = std::function<void(const char* doing)>;

  Statement(sqlite3* db, const char* sql, Failure fail) : fail_(std::move(fail)) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) fail_("preparing a query");
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int i, const std::string& text) {
    sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& BindBlob(int i, const std::string& bytes) {
    sqlite3_bind_blob(stmt_, i, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& Bind(int i, std::int64_t value) {
    sqlite3_bind_int64(stmt_, i, value);
    return *this;
  }
  Statement& BindNull(int i) {
    sqlite3_bind_null(stmt_, i);
    return *this;
  }
  // True while there is a row.
  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) fail_("writing or reading a job");
    return false;
  }
  std::int64_t Int(int i) { return sqlite3_column_int64(stmt_, i); }
  bool IsNull(int i) { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }
  std::string Text(int i) {
    const void* bytes = sqlite3_column_blob(stmt_, i);
    const int size = sqlite3_column_bytes(stmt_, i);
    return bytes == nullptr ? std::string() : std::string(static_cast<const char*>(bytes), static_cast<size_t>(size));
  }

 private:
  Failure fail_;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace varkel::hub
