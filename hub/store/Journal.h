// The hub's durable record of its jobs: a SQLite database, journal.db, in
// the state folder (WAL, synchronous FULL, held exclusively by one hub, so
// that a second hub on the same folder is refused), and a folder per job
// under jobs/ for the bytes that are not the database's: a read-out's
// exchange file, on disk before the row that names it is committed. A
// queued upload's bytes are the database's, committed with its row (an
// earlier hub's, still queued, are its folder's input file).
//
// Every call that records returns only once the record is committed; one
// that cannot throws JournalError and leaves the journal as it was. A
// journal the hub cannot trust (not a database, damaged, written by a newer
// hub, held by another hub) is refused when it is opened, with the file's
// name and what to do; it is never changed, moved or deleted. The schema's
// version is the database's user_version, raised by JournalUpgrades() one
// step at a time, each step in one transaction.
//
// The hub notices a journal taken from under it: the database and its WAL
// are the files they were when it opened them (platform::IdentityOf), or
// every write is refused (JournalError) and the journal's fault says so,
// rather than records going to a deleted file that the next start would not
// find.
//
// Ids are the journal's own prefix (random, made once when the journal is
// made) and the row's sequence number, which SQLite never hands out twice:
// they do not repeat across the hub's lives.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "model/Job.h"
#include "platform/Files.h"
#include "store/JournalStatement.h"

namespace varkel::hub {

class JournalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An idempotency key as the journal keeps it: the key and the request it
// came with (method, path, query and body, byte for byte).
struct StoredKey {
  std::string key;
  std::string request;
};

// Step i takes a journal of version i to version i + 1.
const std::vector<const char*>& JournalUpgrades();

// The command of an operation's name, or nullptr: the journal keeps a job's
// operation by name and asks the queues' table for the rest (how a result is
// rebuilt, what a procedure runs), which it does not know itself.
using CommandLookup = const Command* (*)(std::string_view operation);

class Journal {
 public:
  // Opens (or makes) the journal in `state_dir`, made for the hub's user
  // alone when missing and refused when other users may write in it
  // (platform::MakeStateFolder). Throws JournalError when it cannot or
  // must not.
  // Without `commands`, every job comes back as a command of its code and
  // operation alone, a finished one's result as its lines.
  explicit Journal(const std::filesystem::path& state_dir, CommandLookup commands = nullptr);
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  const std::filesystem::path& File() const { return file_; }

  // Told of each job's start and end in the transaction that records it,
  // for what follows from the job in the records beside the jobs (the
  // registers' known state): one commit for both, or neither. It runs under
  // the journal's lock: it may use Statement, never Write or Read. Set
  // before the first job starts.
  using ChangeHook = void (*)(Journal& journal, const Job& job);
  void AlsoRecord(ChangeHook hook) { also_ = hook; }

  // Records a new queued job, its upload's input first, and gives it its id.
  void Add(Job& job, const StoredKey* key = nullptr);
  // The job that holds `key` and the request stored with the key.
  std::optional<std::pair<std::string, std::string>> FindKey(const std::string& key);
  // The job has started; or finished: its state, failure, errors, console,
  // and its exchange file, written before the row is.
  void Started(const Job& job);
  void Finished(const Job& job);

  // A job as recorded, a finished read-out's result rebuilt from its
  // exchange file; nothing for an unknown or forgotten one.
  std::optional<Job> Load(const std::string& id);
  std::optional<std::string> ExchangeFile(const std::string& id);
  // The queued and running jobs, oldest first; queued uploads with their
  // input, and a running job with the result it has recorded so far.
  std::vector<Job> Unfinished();
  // The newest jobs, newest first, of one register or (empty) of all.
  std::vector<Job> Recent(size_t limit, const std::string& register_id);
  // The register's last finished job, without its result.
  std::optional<Job> LastFinished(const std::string& register_id);

  // Forgets the finished jobs past `kept_jobs` newer ones, older than
  // `keep_days`, or beyond `kept_bytes` counted from the newest (the newest
  // is always kept): row, files and key together. A job of a rollout still
  // running is kept until the rollout has ended, so that the rollout learns
  // its end from it. `with` runs in the same transaction as the rows go,
  // given their ids (for what goes with them). The ids forgotten.
  //
  // What it costs does not grow with the jobs kept: the finished jobs'
  // count and bytes are kept in memory, the oldest is found by an index,
  // and while no bound is passed nothing else is read, nor anything written.
  std::vector<std::string> Prune(size_t kept_jobs, int keep_days, std::uint64_t kept_bytes, Job::Time now,
                                 const std::function<void(const std::vector<std::string>& gone)>& with = {});
  // Finished(job), then Prune(..., job.finished, with), in one transaction:
  // one commit, so one wait for the disk, where the two take two. The end
  // is recorded even when the forgetting fails (it is left for a later
  // Prune); when the end cannot be recorded, nothing is, and it throws as
  // Finished does. The ids forgotten.
  std::vector<std::string> FinishedAndPruned(
      const Job& job, size_t kept_jobs, int keep_days, std::uint64_t kept_bytes,
      const std::function<void(const std::vector<std::string>& gone)>& with = {});
  // The finished jobs and what they hold, as Prune counts them.
  size_t FinishedJobs();
  std::uint64_t FinishedBytes();

  // For the records kept beside the jobs (snapshots, the audit trail,
  // rollouts), which reach their own tables through Statement
  // (JournalStatement.h): Write runs `work` under the journal's lock in one
  // transaction, committed when it returns and rolled back when it throws;
  // Read runs it under the lock.
  class Statement;
  void Write(const std::function<void()>& work);
  void Read(const std::function<void()>& work);

  // Why the journal cannot record now, or "" when it can: "gone or
  // replaced" when its file or WAL is not the one it opened, "not
  // writable" when its last write failed. Known from its own writes, so
  // asking writes nothing, with one exception: while the last write has
  // failed, a trial write (a file beside it and a row) is made at most once
  // each kProbeEvery, so that a disk that has room again is noticed without
  // waiting for a job.
  std::string Fault();
  bool Writable() { return Fault().empty(); }
  static constexpr auto kProbeEvery = std::chrono::seconds(5);
  // The transactions the journal has committed (its trial writes included).
  std::uint64_t Commits() const { return commits_; }
  // Where the trial writes' pace is read from: the steady clock unless set.
  using Clock = std::chrono::steady_clock::time_point (*)();
  void UseClock(Clock clock) { clock_ = clock; }
  // Copies what the WAL holds into the database once it holds kWalDue
  // pages or more, else does nothing. A commit does not do it itself below
  // kWalBound pages, so that the copy (several megabytes after a sync of
  // 10,000 goods) can wait until no caller is waiting to hear of a commit:
  // the hub calls this once a lane has been idle a moment after a job. A
  // commit is durable in the WAL either way; a copy that fails (a full
  // disk) is left for the next call, as SQLite's own would be.
  void Tidy();
  static constexpr int kWalDue = 1000;    // SQLite's own default for its checkpoints
  static constexpr int kWalBound = 4000;  // the WAL's bound without Tidy (16 MB of 4 KB pages)
  // The pages the WAL holds that are not in the database yet, as the last
  // commit left them.
  int WalPages() const { return wal_pages_; }
  // The database and its WAL on disk, and what the jobs hold as kept_bytes
  // counts it (their files, their errors, console and results, the
  // snapshots they took): kept as a running total, nothing walked.
  std::uint64_t Bytes();

 private:
  // The finished jobs a prune forgets, and the count and bytes it leaves.
  struct PruneChoice {
    std::vector<std::int64_t> seqs;
    std::vector<std::string> ids;
    size_t jobs = 0;
    std::uint64_t bytes = 0;
  };
  struct Counts {
    size_t finished_jobs;
    std::uint64_t finished_bytes;
    std::uint64_t all_bytes;
  };
  void RecordEnd(const Job& job);
  PruneChoice ChoosePrune(size_t kept_jobs, int keep_days, std::uint64_t kept_bytes, Job::Time now);
  void ForgetRows(const PruneChoice& choice, const std::function<void(const std::vector<std::string>&)>& with);
  void Forgotten(const PruneChoice& choice);
  Counts Counted() const { return {finished_jobs_, finished_bytes_, all_bytes_}; }
  void Recount(const Counts& counts);
  void Exec(const char* sql);
  // SQLite's word after each commit in WAL mode (sqlite3_wal_hook).
  static int OnWal(void* journal, sqlite3* db, const char* name, int pages);
  void Checkpoint();
  // The start of every write transaction: refused (RefuseIfTaken) when the
  // files are not the journal's own any more.
  void Begin();
  void RefuseIfTaken();
  bool Intact();
  bool Probe();
  void Open();
  void Upgrade();
  [[noreturn]] void Fail(const std::string& doing);
  [[noreturn]] void Fail(const std::string& doing, int code, const std::string& why);
  std::filesystem::path JobFolder(const std::string& id) const;
  Job FromRow(Statement& row, bool with_result);
  void SweepOrphans();
  void Count();
  void Close();

  std::filesystem::path dir_;
  std::filesystem::path file_;
  CommandLookup commands_;
  ChangeHook also_ = nullptr;
  sqlite3* db_ = nullptr;
  std::string prefix_;
  std::mutex mutex_;
  // The prepared statements not in use (JournalStatement.h).
  StatementCache statements_;
  size_t finished_jobs_ = 0;
  std::uint64_t finished_bytes_ = 0;
  std::uint64_t all_bytes_ = 0;  // every job's, finished or not
  // The database's and the WAL's identity when opened; the WAL's learned
  // once it is there.
  std::optional<platform::FileIdentity> identity_;
  std::optional<platform::FileIdentity> wal_identity_;
  std::mutex identity_mutex_;
  std::atomic<bool> writable_{true};
  std::atomic<std::uint64_t> commits_{0};
  std::atomic<int> wal_pages_{0};
  Clock clock_ = &std::chrono::steady_clock::now;
  std::chrono::steady_clock::time_point next_probe_{};
};

// A statement of the journal's database, whose failures are the journal's.
class Journal::Statement : public hub::Statement {
 public:
  Statement(Journal& journal, const char* sql)
      : hub::Statement(journal.db_, journal.statements_, sql, [&journal](const char* doing) { journal.Fail(doing); }) {}
};

}  // namespace varkel::hub
