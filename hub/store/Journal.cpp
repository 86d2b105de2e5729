#include "store/Journal.h"

#include <random>
#include <unordered_set>

#include "base/HubError.h"
#include "store/DesiredRecords.h"
#include "store/KnownState.h"
#include "store/JournalStatement.h"
#include "base/PathText.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "store/StoredTime.h"

namespace varkel::hub {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kJobColumns =
    "id, register, operation, command, arguments, read_output, has_input, lines, state, created, started, finished, "
    "failure, message, errors, console, has_exchange, caller, rollout, result";

JobState StateNamed(const std::string& name) {
  for (const auto state : {JobState::kQueued, JobState::kRunning, JobState::kSucceeded}) {
    if (name == StateName(state)) return state;
  }
  return JobState::kFailed;
}

void PutFile(const fs::path& path, const std::string& bytes) {
  if (const auto failure = platform::ReplaceWithBytes(Utf8(path), bytes)) {
    throw JournalError("cannot write " + Utf8(path) + ": " + failure->reason);
  }
}

}  // namespace

const std::vector<const char*>& JournalUpgrades() {
  static const std::vector<const char*> steps = {
      // 0 -> 1: the jobs.
      "CREATE TABLE meta(name TEXT PRIMARY KEY, value TEXT NOT NULL);"
      "CREATE TABLE jobs(seq INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT UNIQUE, register TEXT NOT NULL,"
      " operation TEXT NOT NULL, command INTEGER NOT NULL, arguments TEXT NOT NULL, read_output INTEGER NOT NULL,"
      " has_input INTEGER NOT NULL, lines INTEGER NOT NULL, state TEXT NOT NULL, created INTEGER NOT NULL,"
      " started INTEGER NOT NULL DEFAULT 0, finished INTEGER NOT NULL DEFAULT 0, failure TEXT, message TEXT,"
      " errors TEXT, console TEXT, has_exchange INTEGER NOT NULL DEFAULT 0, bytes INTEGER NOT NULL DEFAULT 0);"
      "CREATE INDEX jobs_register ON jobs(register, seq);",
      // 1 -> 2: idempotency keys, which live as long as their job.
      "ALTER TABLE jobs ADD COLUMN idem_key TEXT;"
      "ALTER TABLE jobs ADD COLUMN idem_request BLOB;"
      "CREATE UNIQUE INDEX jobs_idem_key ON jobs(idem_key);",
      // 2 -> 3: who asked, the rollout a job is part of, and a procedure's
      // result (a sync's difference), which no exchange file can rebuild;
      // the registers' goods as a sync found them, the values written that
      // no read-out gives back, the desired states applied, who changed
      // what, and rollouts across registers.
      "ALTER TABLE jobs ADD COLUMN caller TEXT NOT NULL DEFAULT '';"
      "ALTER TABLE jobs ADD COLUMN rollout TEXT NOT NULL DEFAULT '';"
      "ALTER TABLE jobs ADD COLUMN result TEXT;"
      "CREATE TABLE snapshots(seq INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT UNIQUE, register TEXT NOT NULL,"
      " kind TEXT NOT NULL, job TEXT NOT NULL, taken INTEGER NOT NULL, content BLOB NOT NULL);"
      "CREATE INDEX snapshots_register ON snapshots(register, seq);"
      "CREATE TABLE applied(register TEXT NOT NULL, plu INTEGER NOT NULL, field TEXT NOT NULL, value TEXT NOT NULL,"
      " job TEXT NOT NULL, PRIMARY KEY(register, plu, field));"
      "CREATE TABLE desired(register TEXT NOT NULL, kind TEXT NOT NULL, job TEXT NOT NULL, applied INTEGER NOT NULL,"
      " content TEXT NOT NULL, PRIMARY KEY(register, kind));"
      "CREATE TABLE audit(seq INTEGER PRIMARY KEY AUTOINCREMENT, time INTEGER NOT NULL, register TEXT NOT NULL,"
      " plu INTEGER NOT NULL, field TEXT NOT NULL, old TEXT, new TEXT, job TEXT NOT NULL,"
      " rollout TEXT NOT NULL DEFAULT '', caller TEXT NOT NULL DEFAULT '');"
      "CREATE INDEX audit_register ON audit(register, plu, time);"
      "CREATE INDEX audit_time ON audit(time);"
      "CREATE TABLE rollouts(seq INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT UNIQUE, created INTEGER NOT NULL,"
      " caller TEXT NOT NULL DEFAULT '', kind TEXT NOT NULL, canary TEXT NOT NULL DEFAULT '',"
      " stop_on_failure INTEGER NOT NULL, desired TEXT NOT NULL, state TEXT NOT NULL);"
      "CREATE TABLE rollout_registers(rollout TEXT NOT NULL, register TEXT NOT NULL, position INTEGER NOT NULL,"
      " job TEXT NOT NULL DEFAULT '', state TEXT NOT NULL, difference_size INTEGER, outcome TEXT NOT NULL DEFAULT '',"
      " snapshot TEXT NOT NULL DEFAULT '', PRIMARY KEY(rollout, register));",
      // 3 -> 4: indexes, so that what a job costs does not grow with the
      // jobs kept: the finished ones by their end (with what each holds and
      // its state, so that the count at start reads the index alone), each
      // register's last, the unfinished
      // ones, the running rollouts, and the rollouts that name a snapshot;
      // and what a rollout's desired list holds, for its retention.
      "CREATE INDEX jobs_finished ON jobs(finished, seq, bytes, state) WHERE state IN ('succeeded', 'failed');"
      "CREATE INDEX jobs_register_finished ON jobs(register, finished, seq) WHERE state IN ('succeeded', 'failed');"
      "CREATE INDEX jobs_unfinished ON jobs(seq) WHERE state IN ('queued', 'running');"
      "CREATE INDEX rollouts_state ON rollouts(state, seq);"
      "CREATE INDEX rollout_registers_snapshot ON rollout_registers(snapshot);"
      "ALTER TABLE rollouts ADD COLUMN bytes INTEGER NOT NULL DEFAULT 0;"
      "UPDATE rollouts SET bytes = length(CAST(desired AS BLOB));",
      // 4 -> 5: a rollout's idempotency key, which lives as long as its
      // rollout, as a job's does with its job.
      "ALTER TABLE rollouts ADD COLUMN idem_key TEXT;"
      "ALTER TABLE rollouts ADD COLUMN idem_request BLOB;"
      "CREATE UNIQUE INDEX rollouts_idem_key ON rollouts(idem_key);",
      // 5 -> 6: what the hub last read of each register's goods and
      // barcodes (KnownState.h).
      KnownStateSchema(),
      // 6 -> 7: what a goods snapshot keeps beside the price list's bytes:
      // the barcodes of the items its write deleted, the quantity kinds
      // the hub knew.
      "ALTER TABLE snapshots ADD COLUMN kept TEXT;",
      // 7 -> 8: a queued upload's bytes, in the same commit as its row
      // (one wait for the disk, where a file of its own took two), kept
      // while the job is unfinished. A table of their own, so that the
      // job's later changes rewrite no more than its row. The jobs of an
      // earlier hub keep their input file.
      "CREATE TABLE uploads(seq INTEGER PRIMARY KEY, content BLOB NOT NULL);",
      // 8 -> 9: the desired states the hub converges on (DesiredRecords.h).
      DesiredRecordsSchema(),
      // 9 -> 10: a rollout that sets its registers' desired states, and the
      // version it set on each.
      "ALTER TABLE rollouts ADD COLUMN sets_desired INTEGER NOT NULL DEFAULT 0;"
      "ALTER TABLE rollout_registers ADD COLUMN version INTEGER;",
  };
  return steps;
}

Journal::Journal(const fs::path& state_dir, CommandLookup commands)
    : dir_(state_dir), file_(state_dir / "journal.db"), commands_(commands) {
  try {
    platform::MakeStateFolder(dir_);
  } catch (const std::exception& e) {
    throw JournalError(std::string("the job journal's folder: ") + e.what());
  }
  try {
    Open();
  } catch (...) {
    // No destructor runs for a journal that never was: its connection,
    // and the file's lock with it, go here.
    Close();
    throw;
  }
}

Journal::~Journal() { Close(); }

void Journal::Close() {
  // A connection with statements left open would stay open, and hold the file.
  statements_.Clear();
  sqlite3_close(db_);
  db_ = nullptr;
}

void Journal::Fail(const std::string& doing) {
  Fail(doing, db_ ? sqlite3_extended_errcode(db_) : SQLITE_CANTOPEN, db_ ? sqlite3_errmsg(db_) : "cannot open it");
}

void Journal::Fail(const std::string& doing, int code, const std::string& why) {
  const std::string name = Utf8(file_);
  switch (code & 0xff) {
    // The disk's own refusals: the journal takes no writes until one works.
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM: writable_ = false; break;
    default: break;
  }
  switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      throw JournalError("the job journal " + name +
                         " is in use by another varkel-hub: give each hub a state_dir of its own");
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      throw JournalError("the job journal " + name + " is damaged or not a journal (" + why +
                         "): stop the hub, move the file (and its -wal file) aside, and start again with a new one");
    default: throw JournalError("the job journal " + name + ": " + doing + ": " + why);
  }
}

void Journal::Exec(const char* sql) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    // Read before the rollback, which has words of its own.
    const int code = sqlite3_extended_errcode(db_);
    const std::string why = sqlite3_errmsg(db_);
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    const std::string doing = sql;
    Fail(doing.substr(0, doing.find(' ')), code, why);
  }
  if (std::string_view(sql) == "COMMIT") {
    writable_ = true;
    ++commits_;
  }
}

void Journal::RefuseIfTaken() {
  if (Intact()) return;
  throw JournalError("the job journal " + Utf8(file_) +
                     " is gone or was replaced since the hub opened it: nothing more is recorded until the hub"
                     " is restarted (and what it recorded before is lost unless the file comes back)");
}

void Journal::Begin() {
  RefuseIfTaken();
  Exec("BEGIN IMMEDIATE");
}

bool Journal::Intact() {
  if (!identity_) return true;  // still opening
  if (platform::IdentityOf(Utf8(file_)) != identity_) return false;
  const std::string wal = Utf8(file_) + "-wal";
  std::lock_guard lock(identity_mutex_);
  if (!wal_identity_) {
    wal_identity_ = platform::IdentityOf(wal);
    return true;
  }
  return platform::IdentityOf(wal) == wal_identity_;
}

std::string Journal::Fault() {
  if (!Intact()) return "gone or replaced";
  if (writable_) return "";
  std::lock_guard lock(mutex_);
  if (writable_) return "";  // a write has worked meanwhile
  const auto now = clock_();
  if (now < next_probe_) return "not writable";
  next_probe_ = now + kProbeEvery;
  writable_ = Probe();
  return writable_ ? "" : "not writable";
}

bool Journal::Probe() {
  const std::string now = std::to_string(Millis(std::chrono::system_clock::now()));
  // A new file as well as a row: the WAL reuses its own pages, so a row
  // can go in on a disk that has no room for a job's files.
  if (platform::ReplaceWithBytes(Utf8(dir_ / "writable"), now)) return false;
  try {
    Statement put(*this, "INSERT OR REPLACE INTO meta(name, value) VALUES ('checked', ?)");
    put.Bind(1, now).Step();
    ++commits_;
    return true;
  } catch (const JournalError&) {
    return false;
  }
}

void Journal::Open() {
  if (sqlite3_open_v2(Utf8(file_).c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    Fail("opening it");
  }
  sqlite3_extended_result_codes(db_, 1);
  // One hub holds the file for its life: a second one is refused at once
  // rather than waiting; exclusive WAL also needs no shared-memory file.
  Exec("PRAGMA locking_mode=EXCLUSIVE");
  Exec("PRAGMA journal_mode=WAL");
  Exec("PRAGMA synchronous=FULL");
  // A row deleted is not written over with zeros page by page where that
  // would cost writes of its own (an ended job's upload of 1.5 MB, in the
  // commit its caller waits for); the pages are free and written again
  // when reused, and no row ever reads them.
  Exec("PRAGMA secure_delete=FAST");
  // In place of SQLite's checkpoint at a commit of 1,000 pages: Tidy.
  sqlite3_wal_hook(db_, &Journal::OnWal, this);
  Exec("BEGIN EXCLUSIVE");
  Exec("COMMIT");
  {
    Statement check(*this, "PRAGMA quick_check");
    const std::string verdict = check.Step() ? check.Text(0) : "no answer";
    if (verdict != "ok") {
      throw JournalError("the job journal " + Utf8(file_) + " is damaged (" + verdict +
                         "): stop the hub, move the file (and its -wal file) aside, and start again with a new one");
    }
  }
  Upgrade();
  Statement prefix(*this, "SELECT value FROM meta WHERE name = 'id_prefix'");
  if (prefix.Step()) {
    prefix_ = prefix.Text(0);
  } else {
    std::random_device random;
    char text[16];
    std::snprintf(text, sizeof text, "%08x", random());
    Statement put(*this, "INSERT INTO meta(name, value) VALUES ('id_prefix', ?)");
    put.Bind(1, std::string(text)).Step();
    prefix_ = text;
  }
  Count();
  SweepOrphans();
  // Held exclusively from here on: what is at these paths now is the
  // journal's for as long as the hub runs.
  identity_ = platform::IdentityOf(Utf8(file_));
  wal_identity_ = platform::IdentityOf(Utf8(file_) + "-wal");
}

// From the indexes: the unfinished jobs are few, the finished ones' bytes
// are in their index (named, since another index also has them all, but
// not their bytes).
void Journal::Count() {
  Statement finished(*this,
                     "SELECT count(*), total(bytes) FROM jobs INDEXED BY jobs_finished"
                     " WHERE state IN ('succeeded', 'failed')");
  finished.Step();
  finished_jobs_ = static_cast<size_t>(finished.Int(0));
  finished_bytes_ = static_cast<std::uint64_t>(finished.Int(1));
  Statement unfinished(*this, "SELECT total(bytes) FROM jobs WHERE state IN ('queued', 'running')");
  unfinished.Step();
  all_bytes_ = finished_bytes_ + static_cast<std::uint64_t>(unfinished.Int(0));
}

void Journal::Upgrade() {
  Statement version(*this, "PRAGMA user_version");
  version.Step();
  const auto have = static_cast<size_t>(version.Int(0));
  const auto& steps = JournalUpgrades();
  if (have > steps.size()) {
    throw JournalError("the job journal " + Utf8(file_) + " was written by a newer varkel-hub (version " +
                       std::to_string(have) + "; this one knows up to " + std::to_string(steps.size()) +
                       "): run that hub, or stop this one, move the file (and its -wal file) aside and start again");
  }
  for (size_t v = have; v < steps.size(); ++v) {
    Exec("BEGIN IMMEDIATE");
    Exec(steps[v]);
    Exec(("PRAGMA user_version=" + std::to_string(v + 1)).c_str());
    Exec("COMMIT");
  }
}

// Folders of jobs whose rows are gone (the hub stopped between the two).
// The ids are read once, from their index, and only when there are folders.
void Journal::SweepOrphans() {
  std::vector<std::pair<std::string, fs::path>> folders;
  std::error_code ec;
  for (fs::directory_iterator it(dir_ / "jobs", ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = Utf8(it->path().filename());
    if (name.rfind(prefix_ + "-", 0) != 0 || it->symlink_status(ec).type() != fs::file_type::directory) continue;
    folders.emplace_back(std::move(name), it->path());
  }
  if (folders.empty()) return;
  std::unordered_set<std::string> known;
  Statement ids(*this, "SELECT id FROM jobs WHERE id IS NOT NULL ORDER BY id");
  while (ids.Step()) known.insert(ids.Text(0));
  for (const auto& [name, path] : folders) {
    if (!known.contains(name)) platform::RemoveFolderTree(path);
  }
}

fs::path Journal::JobFolder(const std::string& id) const { return dir_ / "jobs" / id; }

void Journal::Add(Job& job, const StoredKey* key) {
  std::lock_guard lock(mutex_);
  Begin();
  try {
    Statement add(*this,
                  "INSERT INTO jobs(register, operation, command, arguments, read_output, has_input, lines, state,"
                  " created, idem_key, idem_request, bytes, caller, rollout) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    add.Bind(1, job.register_id).Bind(2, job.command.operation).Bind(3, std::int64_t{job.command.code});
    add.Bind(4, json(job.request.arguments).dump()).Bind(5, std::int64_t{job.request.read_output});
    add.Bind(6, std::int64_t{job.request.input.has_value()}).Bind(7, static_cast<std::int64_t>(job.lines));
    add.Bind(8, std::string(StateName(job.state))).Bind(9, Millis(job.created));
    if (key) {
      add.Bind(10, key->key).BindBlob(11, key->request);
    } else {
      add.BindNull(10).BindNull(11);
    }
    const size_t bytes = (job.request.input ? job.request.input->size() : 0) + (key ? key->request.size() : 0);
    add.Bind(12, static_cast<std::int64_t>(bytes)).Bind(13, job.caller).Bind(14, job.rollout);
    add.Step();
    const std::int64_t seq = sqlite3_last_insert_rowid(db_);
    char id[40];
    std::snprintf(id, sizeof id, "%s-%06lld", prefix_.c_str(), static_cast<long long>(seq));
    Statement name(*this, "UPDATE jobs SET id = ? WHERE seq = ?");
    name.Bind(1, std::string(id)).Bind(2, seq).Step();
    if (job.request.input) {
      Statement upload(*this, "INSERT INTO uploads(seq, content) VALUES (?, ?)");
      upload.Bind(1, seq).BindBlob(2, *job.request.input).Step();
    }
    Exec("COMMIT");
    job.id = id;
    all_bytes_ += bytes;
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

std::optional<std::pair<std::string, std::string>> Journal::FindKey(const std::string& key) {
  std::lock_guard lock(mutex_);
  Statement find(*this, "SELECT id, idem_request FROM jobs WHERE idem_key = ?");
  if (!find.Bind(1, key).Step()) return std::nullopt;
  return std::make_pair(find.Text(0), find.Text(1));
}

void Journal::Started(const Job& job) {
  std::lock_guard lock(mutex_);
  const auto start = [&] {
    Statement update(*this, "UPDATE jobs SET state = ?, started = ? WHERE id = ?");
    update.Bind(1, std::string(StateName(job.state))).Bind(2, Millis(job.started)).Bind(3, job.id).Step();
  };
  if (also_ == nullptr) {
    RefuseIfTaken();
    start();
    writable_ = true;
    ++commits_;
    return;
  }
  Begin();
  try {
    start();
    also_(*this, job);
    Exec("COMMIT");
  } catch (...) {
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

void Journal::Finished(const Job& job) {
  std::lock_guard lock(mutex_);
  if (also_ == nullptr) {
    RefuseIfTaken();
    RecordEnd(job);
    writable_ = true;
    ++commits_;
    return;
  }
  const Counts before = Counted();
  Begin();
  try {
    RecordEnd(job);
    also_(*this, job);
    Exec("COMMIT");
  } catch (...) {
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    Recount(before);
    throw;
  }
}

std::vector<std::string> Journal::FinishedAndPruned(const Job& job, size_t kept_jobs, int keep_days,
                                                    std::uint64_t kept_bytes,
                                                    const std::function<void(const std::vector<std::string>&)>& with) {
  std::lock_guard lock(mutex_);
  const Counts before = Counted();
  Begin();
  PruneChoice choice;
  try {
    RecordEnd(job);
    if (also_ != nullptr) also_(*this, job);
    Exec("SAVEPOINT prune");
    try {
      choice = ChoosePrune(kept_jobs, keep_days, kept_bytes, job.finished);
      if (!choice.ids.empty()) ForgetRows(choice, with);
      Exec("RELEASE prune");
    } catch (...) {
      // A failed Exec has rolled the whole back: the end is not recorded.
      if (sqlite3_get_autocommit(db_)) throw;
      sqlite3_exec(db_, "ROLLBACK TO prune; RELEASE prune", nullptr, nullptr, nullptr);
      choice = PruneChoice{};
    }
    Exec("COMMIT");
  } catch (...) {
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    Recount(before);
    throw;
  }
  if (choice.ids.empty()) return {};
  Forgotten(choice);
  return choice.ids;
}

void Journal::Recount(const Counts& counts) {
  finished_jobs_ = counts.finished_jobs;
  finished_bytes_ = counts.finished_bytes;
  all_bytes_ = counts.all_bytes;
}

void Journal::RecordEnd(const Job& job) {
  size_t bytes = job.console.size();
  if (job.exchange_file) {
    const fs::path folder = JobFolder(job.id);
    std::error_code ec;
    fs::create_directories(folder, ec);
    try {
      if (ec) throw JournalError("cannot create " + Utf8(folder) + ": " + ec.message());
      PutFile(folder / "exchange", *job.exchange_file);
    } catch (const JournalError&) {
      writable_ = false;
      throw;
    }
    bytes += job.exchange_file->size();
  }
  const std::string errors = job.errors.dump(-1, ' ', false, json::error_handler_t::replace);
  bytes += errors.size();
  // Only a procedure's result is kept whole; a read-out's is rebuilt from
  // its exchange file.
  const bool keeps_result = job.command.procedure != nullptr && !job.result.is_null();
  const std::string result = keeps_result ? job.result.dump(-1, ' ', false, json::error_handler_t::replace) : "";
  bytes += result.size();
  // What it held before (its upload, its key's request), and whether it was
  // counted among the finished ones already.
  std::uint64_t before = 0;
  bool was_finished = false;
  {
    Statement row(*this, "SELECT bytes, state IN ('succeeded', 'failed') FROM jobs WHERE id = ?");
    if (row.Bind(1, job.id).Step()) {
      before = static_cast<std::uint64_t>(row.Int(0));
      was_finished = row.Int(1) != 0;
    }
  }
  // The snapshot a sync took counts as the job's: it goes with it.
  Statement finish(*this,
                   "UPDATE jobs SET state = ?, started = ?, finished = ?, failure = ?, message = ?, errors = ?,"
                   " console = ?, has_exchange = ?, result = ?, bytes = bytes + ?"
                   " + coalesce((SELECT length(content) + coalesce(length(kept), 0)"
                   " FROM snapshots WHERE id = 'snap-' || ?11), 0) WHERE id = ?11 RETURNING bytes");
  finish.Bind(1, std::string(StateName(job.state))).Bind(2, Millis(job.started)).Bind(3, Millis(job.finished));
  if (job.failure) {
    finish.Bind(4, std::string(KindName(*job.failure)));
  } else {
    finish.BindNull(4);
  }
  finish.Bind(5, job.failure_message).Bind(6, errors).BindBlob(7, job.console);
  finish.Bind(8, std::int64_t{job.exchange_file.has_value()});
  if (keeps_result) {
    finish.Bind(9, result);
  } else {
    finish.BindNull(9);
  }
  finish.Bind(10, static_cast<std::int64_t>(bytes)).Bind(11, job.id);
  if (!finish.Step()) return;  // no such job
  const auto after = static_cast<std::uint64_t>(finish.Int(0));
  while (finish.Step()) {
  }
  if (job.Finished()) {
    // An ended job never runs again: its upload's bytes are not read any
    // more. Its row still counts them, as it counted an input file kept
    // until the job was forgotten, so that the bounds forget as before.
    Statement drop(*this, "DELETE FROM uploads WHERE seq = (SELECT seq FROM jobs WHERE id = ?)");
    drop.Bind(1, job.id).Step();
  }
  all_bytes_ += after - before;
  if (job.Finished()) {
    finished_bytes_ += was_finished ? after - before : after;
    if (!was_finished) ++finished_jobs_;
  } else if (was_finished) {
    finished_bytes_ -= before;
    --finished_jobs_;
  }
}

Job Journal::FromRow(Statement& row, bool with_result) {
  Job job;
  job.id = row.Text(0);
  job.register_id = row.Text(1);
  const std::string operation = row.Text(2);
  const Command* command = commands_ != nullptr ? commands_(operation) : nullptr;
  job.command = command ? *command : Command{static_cast<int>(row.Int(3)), operation, "", nullptr};
  job.request.arguments = json::parse(row.Text(4), nullptr, false).get<std::vector<std::string>>();
  job.request.read_output = row.Int(5) != 0;
  const bool has_input = row.Int(6) != 0;
  job.lines = static_cast<size_t>(row.Int(7));
  job.state = StateNamed(row.Text(8));
  job.created = FromMillis(row.Int(9));
  job.started = FromMillis(row.Int(10));
  job.finished = FromMillis(row.Int(11));
  if (!row.IsNull(12)) job.failure = FailureKindNamed(row.Text(12)).value_or(FailureKind::kToolFailed);
  job.failure_message = row.Text(13);
  if (!row.IsNull(14)) job.errors = json::parse(row.Text(14), nullptr, false);
  if (job.errors.is_discarded()) job.errors = json::array();
  job.console = row.Text(15);
  const bool has_exchange = row.Int(16) != 0;
  job.caller = row.Text(17);
  job.rollout = row.Text(18);
  const fs::path folder = JobFolder(job.id);
  if (has_input && !job.Finished()) {
    Statement upload(*this, "SELECT content FROM uploads WHERE seq = (SELECT seq FROM jobs WHERE id = ?)");
    std::string bytes;
    if (upload.Bind(1, job.id).Step()) {
      bytes = upload.Text(0);
    } else if (platform::ReadWholeFile(Utf8(folder / "input"), bytes)) {
      // Neither in the journal nor, as an earlier hub kept it, beside it.
      throw JournalError("the upload of job " + job.id + " is missing from " + Utf8(folder));
    }
    job.request.input = std::move(bytes);
  }
  if (!row.IsNull(19)) {
    if (with_result) job.result = json::parse(row.Text(19), nullptr, false);
    if (job.result.is_discarded()) job.result = nullptr;
  } else if (with_result && job.state == JobState::kSucceeded) {
    job.result = json::object();
    if (job.command.items != nullptr) {
      std::string bytes;
      if (has_exchange) {
        if (platform::ReadWholeFile(Utf8(folder / "exchange"), bytes)) {
          throw JournalError("the exchange file of job " + job.id + " is missing from " + Utf8(folder));
        }
        job.exchange_file = bytes;
      }
      job.result[job.command.result_key] = has_exchange ? job.command.items(bytes) : json::array();
    } else {
      job.result["lines"] = job.lines;
    }
  } else if (has_exchange) {
    job.exchange_file = std::string();  // there is one; its bytes are read when asked for
  }
  return job;
}

std::optional<Job> Journal::Load(const std::string& id) {
  std::lock_guard lock(mutex_);
  Statement find(*this, (std::string("SELECT ") + kJobColumns + " FROM jobs WHERE id = ?").c_str());
  if (!find.Bind(1, id).Step()) return std::nullopt;
  return FromRow(find, true);
}

std::optional<std::string> Journal::ExchangeFile(const std::string& id) {
  std::lock_guard lock(mutex_);
  Statement find(*this, "SELECT has_exchange FROM jobs WHERE id = ? AND state = 'succeeded'");
  if (!find.Bind(1, id).Step() || find.Int(0) == 0) return std::nullopt;
  std::string bytes;
  if (platform::ReadWholeFile(Utf8(JobFolder(id) / "exchange"), bytes)) return std::nullopt;
  return bytes;
}

std::vector<Job> Journal::Unfinished() {
  std::lock_guard lock(mutex_);
  Statement list(
      *this,
      (std::string("SELECT ") + kJobColumns + " FROM jobs WHERE state IN ('queued', 'running') ORDER BY seq").c_str());
  std::vector<Job> jobs;
  // With what a running sync has recorded of its result (its snapshot).
  while (list.Step()) jobs.push_back(FromRow(list, true));
  return jobs;
}

std::vector<Job> Journal::Recent(size_t limit, const std::string& register_id) {
  std::lock_guard lock(mutex_);
  Statement list(*this, (std::string("SELECT ") + kJobColumns +
                         " FROM jobs WHERE id IS NOT NULL AND (?1 = '' OR register = ?1) ORDER BY seq DESC LIMIT ?2")
                            .c_str());
  list.Bind(1, register_id).Bind(2, static_cast<std::int64_t>(limit));
  std::vector<Job> jobs;
  while (list.Step()) jobs.push_back(FromRow(list, true));
  return jobs;
}

std::optional<Job> Journal::LastFinished(const std::string& register_id) {
  std::lock_guard lock(mutex_);
  Statement find(*this, (std::string("SELECT ") + kJobColumns +
                         " FROM jobs WHERE register = ? AND state IN ('succeeded', 'failed')"
                         " ORDER BY finished DESC, seq DESC LIMIT 1")
                            .c_str());
  if (!find.Bind(1, register_id).Step()) return std::nullopt;
  return FromRow(find, false);
}

std::vector<std::string> Journal::Prune(size_t kept_jobs, int keep_days, std::uint64_t kept_bytes, Job::Time now,
                                        const std::function<void(const std::vector<std::string>&)>& with) {
  std::lock_guard lock(mutex_);
  const PruneChoice choice = ChoosePrune(kept_jobs, keep_days, kept_bytes, now);
  if (choice.ids.empty()) return {};
  Begin();
  try {
    ForgetRows(choice, with);
    Exec("COMMIT");
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  Forgotten(choice);
  return choice.ids;
}

Journal::PruneChoice Journal::ChoosePrune(size_t kept_jobs, int keep_days, std::uint64_t kept_bytes, Job::Time now) {
  PruneChoice choice;
  if (finished_jobs_ < 2) return choice;
  const std::int64_t oldest = Millis(now - std::chrono::days(keep_days));
  if (finished_jobs_ <= kept_jobs && finished_bytes_ <= kept_bytes) {
    Statement first(*this,
                    "SELECT finished FROM jobs WHERE state IN ('succeeded', 'failed') ORDER BY finished, seq LIMIT 1");
    if (!first.Step() || first.Int(0) >= oldest) return choice;
  }
  std::int64_t newest = 0;
  {
    Statement last(
        *this, "SELECT seq FROM jobs WHERE state IN ('succeeded', 'failed') ORDER BY finished DESC, seq DESC LIMIT 1");
    if (last.Step()) newest = last.Int(0);
  }
  // Oldest first, while a bound is passed; once one is within them all, so
  // is every newer one.
  size_t jobs = finished_jobs_;
  std::uint64_t bytes = finished_bytes_;
  Statement list(*this,
                 "SELECT seq, id, finished, bytes, rollout != '' AND EXISTS (SELECT 1 FROM rollouts"
                 " WHERE rollouts.id = jobs.rollout AND rollouts.state = 'running')"
                 " FROM jobs WHERE state IN ('succeeded', 'failed') ORDER BY finished, seq");
  while (list.Step() && list.Int(0) != newest) {
    if (list.Int(4) != 0) continue;  // its rollout has yet to learn its end
    const auto held = static_cast<std::uint64_t>(list.Int(3));
    if (jobs <= kept_jobs && bytes <= kept_bytes && list.Int(2) >= oldest) break;
    choice.seqs.push_back(list.Int(0));
    choice.ids.push_back(list.Text(1));
    --jobs;
    bytes -= std::min(bytes, held);
  }
  choice.jobs = jobs;
  choice.bytes = bytes;
  return choice;
}

// The rows go, in the caller's transaction, and what `with` takes with them;
// the counts and the files follow once it is committed (Forgotten).
void Journal::ForgetRows(const PruneChoice& choice, const std::function<void(const std::vector<std::string>&)>& with) {
  Statement forget(*this, "DELETE FROM jobs WHERE seq IN (SELECT value FROM json_each(?))");
  forget.Bind(1, json(choice.seqs).dump()).Step();
  if (with) with(choice.ids);
}

void Journal::Forgotten(const PruneChoice& choice) {
  all_bytes_ -= std::min(all_bytes_, finished_bytes_ - choice.bytes);
  finished_jobs_ = choice.jobs;
  finished_bytes_ = choice.bytes;
  for (const auto& id : choice.ids) platform::RemoveFolderTree(JobFolder(id));
}

size_t Journal::FinishedJobs() {
  std::lock_guard lock(mutex_);
  return finished_jobs_;
}

std::uint64_t Journal::FinishedBytes() {
  std::lock_guard lock(mutex_);
  return finished_bytes_;
}

void Journal::Write(const std::function<void()>& work) {
  std::lock_guard lock(mutex_);
  Begin();
  try {
    work();
    Exec("COMMIT");
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

int Journal::OnWal(void* journal, sqlite3*, const char*, int pages) {
  auto& self = *static_cast<Journal*>(journal);
  self.wal_pages_ = pages;
  if (pages >= kWalBound) self.Checkpoint();
  return SQLITE_OK;
}

void Journal::Checkpoint() {
  int left = 0;
  int copied = 0;
  // Passive: the hub's one connection is never in its own way.
  if (sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &left, &copied) == SQLITE_OK) {
    wal_pages_ = left - copied;
  }
}

void Journal::Tidy() {
  std::lock_guard lock(mutex_);
  if (db_ != nullptr && wal_pages_ >= kWalDue) Checkpoint();
}

void Journal::Read(const std::function<void()>& work) {
  std::lock_guard lock(mutex_);
  work();
}

std::uint64_t Journal::Bytes() {
  std::lock_guard lock(mutex_);
  std::uint64_t total = all_bytes_;
  std::error_code ec;
  for (const fs::path& file : {file_, fs::path(Utf8(file_) + "-wal")}) {
    const auto size = fs::file_size(file, ec);
    if (!ec) total += size;
  }
  return total;
}

}  // namespace varkel::hub
