// One statement of a database connection. Each SQL text is prepared once
// per connection and kept in the connection's StatementCache: a Statement
// takes it from there (or prepares it when the text is new, or when
// another Statement of the same text is in use, such as a query within its
// own loop), and gives it back reset and unbound when it goes. A failure to
// prepare or step is handed to the failure callback, which throws (the
// journal's: JournalError). For the journal's own code and the records kept
// beside the jobs, under the journal's lock (Journal::Write, Journal::Read),
// as Journal::Statement (Journal.h).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace varkel::hub {

// The prepared statements of one connection not in use now, by their SQL.
// Cleared (every statement finalized) before the connection closes: a
// connection with statements left open would stay open, and hold the file.
class StatementCache {
 public:
  StatementCache() = default;
  ~StatementCache() { Clear(); }
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // An idle statement of `sql`, or null when there is none.
  sqlite3_stmt* Take(const std::string& sql) {
    auto& idle = idle_[sql];
    if (idle.empty()) return nullptr;
    sqlite3_stmt* stmt = idle.back();
    idle.pop_back();
    return stmt;
  }
  void Give(const std::string& sql, sqlite3_stmt* stmt) { idle_[sql].push_back(stmt); }
  void Clear() {
    for (auto& [sql, idle] : idle_) {
      for (sqlite3_stmt* stmt : idle) sqlite3_finalize(stmt);
    }
    idle_.clear();
  }

 private:
  std::unordered_map<std::string, std::vector<sqlite3_stmt*>> idle_;
};

class Statement {
 public:
  // Told what was being done; it must throw.
  using Failure = std::function<void(const char* doing)>;

  Statement(sqlite3* db, StatementCache& cache, const char* sql, Failure fail)
      : cache_(cache), sql_(sql), fail_(std::move(fail)) {
    stmt_ = cache_.Take(sql_);
    if (stmt_ == nullptr && sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
      sqlite3_finalize(stmt_);
      stmt_ = nullptr;
      fail_("preparing a query");
    }
  }
  ~Statement() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    cache_.Give(sql_, stmt_);
  }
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
  StatementCache& cache_;
  std::string sql_;
  Failure fail_;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace varkel::hub
