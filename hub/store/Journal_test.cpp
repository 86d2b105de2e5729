#include "store/Journal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "model/Commands.h"
#include "store/JournalStatement.h"
#include "store/RolloutRecords.h"
#include "support/SmallDisk.h"

namespace varkel::hub {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const char kTwoGoods[] =
    "\"1\",\"Chleb\",\"5900000000011\",\"3.50\",\"\",\"\",\"1\",\"0\",\"1\",\"2\",\"0\"\r\n"
    "\"2\",\"Mleko\",\"5900000000028\",\"2.99\",\"\",\"\",\"1\",\"0\",\"1\",\"2\",\"0\"\r\n";

// The tool's commands, as the queues' table gives them back to the journal.
const Command* ToolCommand(std::string_view operation) {
  for (const Command* c : {&kGoodsUpload, &kPriceList}) {
    if (c->operation == operation) return c;
  }
  return nullptr;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Runs SQL on a journal file as another program would, outside Journal.
void Sql(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  const std::string why = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << why;
}

class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("hub-journal-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path State() const { return dir_ / "state"; }

  static Job Upload(const std::string& register_id, const std::string& bytes) {
    Job job;
    job.register_id = register_id;
    job.command = kGoodsUpload;
    job.request.arguments = {"1", kExchangeFile};
    job.request.input = bytes;
    job.lines = 2;
    job.created = std::chrono::system_clock::now();
    return job;
  }
  static Job ReadOut(const std::string& register_id) {
    Job job;
    job.register_id = register_id;
    job.command = kPriceList;
    job.request.arguments = {"3", kExchangeFile};
    job.request.read_output = true;
    job.created = std::chrono::system_clock::now();
    return job;
  }
  // Adds, starts and finishes a read-out that read `file`.
  static std::string FinishedReadOut(Journal& journal, const std::string& file, Job::Time finished) {
    Job job = ReadOut("till");
    journal.Add(job);
    job.state = JobState::kRunning;
    job.started = finished - std::chrono::seconds(1);
    journal.Started(job);
    job.state = JobState::kSucceeded;
    job.finished = finished;
    job.exchange_file = file;
    journal.Finished(job);
    return job.id;
  }

  fs::path dir_;
};

// What is recorded comes back in a new life: the queued upload with its
// bytes, the finished read-out with its exchange file and its result
// rebuilt, in their order; ids are new and never repeat.
TEST_F(JournalTest, JobsComeBackInALaterLife) {
  std::string upload_id;
  std::string readout_id;
  std::string failed_id;
  {
    Journal journal(State(), &ToolCommand);
    EXPECT_EQ(fs::status(State()).permissions() & fs::perms::all, fs::perms::owner_all);
    readout_id = FinishedReadOut(journal, kTwoGoods, std::chrono::system_clock::now());
    Job failed = ReadOut("till");
    journal.Add(failed);
    failed.Fail(FailureKind::kUnreachable, "no route");
    failed.errors = json::array({{{"code", 7}}});
    failed.console = std::string("console\0bytes", 13);
    failed.finished = std::chrono::system_clock::now();
    journal.Finished(failed);
    failed_id = failed.id;
    Job upload = Upload("till", kTwoGoods);
    journal.Add(upload);
    upload_id = upload.id;
  }
  Journal journal(State(), &ToolCommand);
  const std::vector<Job> unfinished = journal.Unfinished();
  ASSERT_EQ(unfinished.size(), 1u);
  EXPECT_EQ(unfinished[0].id, upload_id);
  EXPECT_EQ(unfinished[0].request.input, kTwoGoods);
  EXPECT_EQ(unfinished[0].request.arguments, (std::vector<std::string>{"1", kExchangeFile}));
  EXPECT_EQ(unfinished[0].command.operation, "goods-upload");

  const auto readout = journal.Load(readout_id);
  ASSERT_TRUE(readout);
  EXPECT_EQ(readout->state, JobState::kSucceeded);
  EXPECT_EQ(readout->result["goods"].size(), 2u);
  EXPECT_EQ(readout->result["goods"][1]["name"], "Mleko");
  EXPECT_EQ(journal.ExchangeFile(readout_id), kTwoGoods);

  const auto failed = journal.Load(failed_id);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->failure, FailureKind::kUnreachable);
  EXPECT_EQ(failed->failure_message, "no route");
  EXPECT_EQ(failed->errors, json::array({{{"code", 7}}}));
  EXPECT_EQ(failed->console, std::string("console\0bytes", 13));
  EXPECT_FALSE(journal.ExchangeFile(failed_id));

  // The newest row gone, its number is still not handed out again.
  const auto prefix = upload_id.substr(0, upload_id.find('-'));
  Job next = Upload("till", "x");
  journal.Add(next);
  EXPECT_EQ(next.id.substr(0, next.id.find('-')), prefix);
  EXPECT_GT(std::stoll(next.id.substr(next.id.find('-') + 1)), std::stoll(upload_id.substr(upload_id.find('-') + 1)));
  const auto recent = journal.Recent(2, "till");
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent[0].id, next.id);
  EXPECT_EQ(recent[1].id, upload_id);
  EXPECT_TRUE(journal.Recent(5, "other").empty());
  EXPECT_TRUE(journal.Writable());
  EXPECT_GE(journal.Bytes(), fs::file_size(journal.File()) + sizeof kTwoGoods - 1);
}

// What tells that a file was written: its size and its time of last change.
struct Stamp {
  std::uintmax_t size = 0;
  fs::file_time_type written{};
  bool operator==(const Stamp&) const = default;
};
Stamp StampOf(const fs::path& file) {
  std::error_code ec;
  return {fs::file_size(file, ec), fs::last_write_time(file, ec)};
}

// A clock the test moves, for the journal's trial writes.
std::chrono::steady_clock::time_point g_now{};
std::chrono::steady_clock::time_point TestNow() { return g_now; }

// A monitor may ask as often as it likes: while the journal's writes work,
// asking writes nothing, neither the database, its WAL nor a file beside.
TEST_F(JournalTest, AskingWhetherItIsWritableWritesNothing) {
  Journal journal(State(), &ToolCommand);
  FinishedReadOut(journal, kTwoGoods, std::chrono::system_clock::now());
  const fs::path wal = journal.File().string() + "-wal";
  ASSERT_TRUE(fs::exists(wal));
  const Stamp db_before = StampOf(journal.File());
  const Stamp wal_before = StampOf(wal);
  const auto commits = journal.Commits();
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(journal.Writable());
  EXPECT_EQ(StampOf(journal.File()), db_before);
  EXPECT_EQ(StampOf(wal), wal_before);
  EXPECT_FALSE(fs::exists(State() / "writable"));
  EXPECT_EQ(journal.Commits(), commits);
}

// A write that failed makes the journal not writable until a write works:
// the next of its own, or a trial write, made at most once a period however
// often it is asked.
TEST_F(JournalTest, AFailedWriteIsTriedAgainAtMostOnceAPeriod) {
  fs::create_directories(dir_);
  testkit::SmallDisk disk(State().string(), 4 << 20);
  if (!disk.Unavailable().empty()) GTEST_SKIP() << disk.Unavailable();
  Journal journal(State(), &ToolCommand);
  journal.UseClock(&TestNow);
  g_now = std::chrono::steady_clock::time_point(std::chrono::hours(1));
  ASSERT_TRUE(disk.LeaveFree(0));
  Job big = Upload("till", std::string(256 << 10, 'u'));
  EXPECT_THROW(journal.Add(big), JournalError);
  const auto commits = journal.Commits();
  EXPECT_EQ(journal.Fault(), "not writable");  // a trial, which fails
  ASSERT_TRUE(disk.LeaveFree(200));
  for (int i = 0; i < 100; ++i) ASSERT_EQ(journal.Fault(), "not writable") << "tried again within the period";
  EXPECT_EQ(journal.Commits(), commits);
  g_now += Journal::kProbeEvery;
  EXPECT_EQ(journal.Fault(), "");
  EXPECT_EQ(journal.Commits(), commits + 1);
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(journal.Writable());
  EXPECT_EQ(journal.Commits(), commits + 1);

  // A write of its own that works says so at once.
  ASSERT_TRUE(disk.LeaveFree(0));
  EXPECT_THROW(journal.Add(big), JournalError);
  EXPECT_FALSE(journal.Writable());
  ASSERT_TRUE(disk.LeaveFree(200));
  Job small = Upload("till", kTwoGoods);
  journal.Add(small);
  EXPECT_TRUE(journal.Writable());
}

// A journal taken from under the hub (deleted, or another file put in its
// place) takes no more writes: each is refused, saying so, and the fault
// is told, rather than the records going to a file no later start finds.
TEST_F(JournalTest, AJournalGoneOrReplacedTakesNoWrites) {
  const struct {
    const char* name;
    std::function<void(const fs::path& db, const fs::path& wal)> take;
  } cases[] = {
      {"both removed",
       [](const fs::path& db, const fs::path& wal) {
         fs::remove(db);
         fs::remove(wal);
       }},
      {"the WAL removed", [](const fs::path&, const fs::path& wal) { fs::remove(wal); }},
      {"the database replaced",
       [](const fs::path& db, const fs::path&) {
         fs::copy_file(db, db.string() + ".copy");
         fs::rename(db.string() + ".copy", db);
       }},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir_);
    Journal journal(State(), &ToolCommand);
    FinishedReadOut(journal, kTwoGoods, std::chrono::system_clock::now());
    const fs::path wal = journal.File().string() + "-wal";
    c.take(journal.File(), wal);
    EXPECT_EQ(journal.Fault(), "gone or replaced") << c.name;
    Job job = Upload("till", kTwoGoods);
    try {
      journal.Add(job);
      ADD_FAILURE() << c.name << ": a job was recorded";
    } catch (const JournalError& e) {
      EXPECT_NE(std::string(e.what()).find("is gone or was replaced"), std::string::npos) << e.what();
    }
    EXPECT_THROW(journal.Write([] {}), JournalError) << c.name;
    EXPECT_THROW(FinishedReadOut(journal, kTwoGoods, std::chrono::system_clock::now()), JournalError) << c.name;
    EXPECT_EQ(journal.Fault(), "gone or replaced") << c.name;
  }
}

// A queued upload's bytes are the journal's, on disk once Add returns: a
// process killed then leaves them whole for the next life, every byte
// value as it was, with no file of their own; once the job has ended they
// are not kept.
TEST_F(JournalTest, AnUploadsBytesOutliveAKillInTheJournalItself) {
  std::string bytes;
  for (int i = 0; i < 3; ++i) {
    for (int c = 0; c < 256; ++c) bytes += static_cast<char>(c);
  }
  bytes += "\r\n\0tail";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    {
      Journal journal(State(), &ToolCommand);
      Job upload = Upload("till", bytes);
      journal.Add(upload);
      ::raise(SIGKILL);  // no close, no destructor: as the hub is killed
    }
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child did not get as far as its kill";
  Journal journal(State(), &ToolCommand);
  auto unfinished = journal.Unfinished();
  ASSERT_EQ(unfinished.size(), 1u);
  Job job = unfinished[0];
  EXPECT_EQ(job.request.input, bytes);
  EXPECT_FALSE(fs::exists(State() / "jobs" / job.id)) << "the upload has a file of its own";
  job.state = JobState::kRunning;
  job.started = std::chrono::system_clock::now();
  journal.Started(job);
  EXPECT_EQ(journal.Unfinished().at(0).request.input, bytes) << "a running upload's bytes went before its end";
  job.state = JobState::kSucceeded;
  job.finished = job.started;
  journal.Finished(job);
  EXPECT_EQ(journal.Load(job.id).value_or(Job{}).state, JobState::kSucceeded);
  journal.Read([&] {
    Journal::Statement left(journal, "SELECT count(*) FROM uploads");
    left.Step();
    EXPECT_EQ(left.Int(0), 0) << "an ended job's upload was kept";
  });
}

// A commit leaves what it wrote in the WAL below kWalBound pages; Tidy
// copies it into the database from kWalDue pages on, and without Tidy the
// WAL is still copied at the bound. Every job comes back either way.
TEST_F(JournalTest, TheWalIsCopiedWhenTidiedAndBoundedWithout) {
  const std::string megabyte(1 << 20, 'x');
  const fs::path database = State() / "journal.db";
  {
    Journal journal(State(), &ToolCommand);
    Job first = Upload("till", megabyte);
    journal.Add(first);
    const int one = journal.WalPages();
    ASSERT_GT(one, 256) << "an upload of a megabyte is not in the WAL";
    journal.Tidy();
    EXPECT_EQ(journal.WalPages(), one) << "copied below kWalDue";
    while (journal.WalPages() < Journal::kWalDue) {
      Job more = Upload("till", megabyte);
      journal.Add(more);
    }
    EXPECT_LT(fs::file_size(database), megabyte.size()) << "a commit copied the WAL below the bound";
    journal.Tidy();
    EXPECT_EQ(journal.WalPages(), 0);
    EXPECT_GT(fs::file_size(database), 4 * megabyte.size()) << "Tidy did not copy the WAL";
    int most = 0;
    for (int i = 0; i < 40; ++i) {
      Job more = Upload("till", megabyte);
      journal.Add(more);
      most = std::max(most, journal.WalPages());
    }
    EXPECT_LT(most, Journal::kWalBound) << "the WAL grew past its bound without Tidy";
  }
  Journal journal(State(), &ToolCommand);
  const auto unfinished = journal.Unfinished();
  EXPECT_GT(unfinished.size(), 40u);
  for (const Job& job : unfinished) ASSERT_EQ(job.request.input, megabyte) << job.id;
}

// Runs SQL on a journal file and gives the first column of the first row.
std::string SqlValue(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string value = "(none)";
  if (sqlite3_open(file.c_str(), &db) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
      const auto* text = sqlite3_column_text(stmt, 0);
      value = text ? reinterpret_cast<const char*>(text) : "";
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return value;
}

// A journal of each older version is brought up to date, its jobs kept and
// counted for the bounds, and then takes idempotency keys.
TEST_F(JournalTest, AnOlderJournalIsUpgraded) {
  for (size_t version = 1; version < JournalUpgrades().size(); ++version) {
    fs::remove_all(State());
    fs::create_directories(State());
    const fs::path file = State() / "journal.db";
    std::string make;
    for (size_t step = 0; step < version; ++step) make += JournalUpgrades()[step];
    make +=
        "INSERT INTO meta VALUES ('id_prefix', '0badcafe');"
        "INSERT INTO jobs(id, register, operation, command, arguments, read_output, has_input, lines, state,"
        " created, finished, errors, console, bytes) VALUES ('0badcafe-000001', 'till', 'barcodes-delete-all', 15,"
        " '[\"15\"]', 0, 0, 0, 'succeeded', 1700000000000, 1700000001000, '[]', '', 40);"
        // A queued upload, its bytes in its folder as the older hub kept them.
        "INSERT INTO jobs(id, register, operation, command, arguments, read_output, has_input, lines, state,"
        " created, bytes) VALUES ('0badcafe-000002', 'till', 'goods-upload', 1, '[\"1\",\"exchange.txt\"]', 0, 1,"
        " 2, 'queued', 1700000002000, " +
        std::to_string(sizeof kTwoGoods - 1) + ");";
    fs::create_directories(State() / "jobs" / "0badcafe-000002");
    std::ofstream(State() / "jobs" / "0badcafe-000002" / "input", std::ios::binary) << kTwoGoods;
    if (version == 3) {
      make +=
          "INSERT INTO rollouts(id, created, kind, stop_on_failure, desired, state)"
          " VALUES ('0badcafe-r000001', 1700000000000, 'goods', 1, '{\"goods\":[]}', 'succeeded');";
    } else if (version > 3) {
      // Written by a hub that counts what a desired list holds.
      make +=
          "INSERT INTO rollouts(id, created, kind, stop_on_failure, desired, state, bytes)"
          " VALUES ('0badcafe-r000001', 1700000000000, 'goods', 1, '{\"goods\":[]}', 'succeeded', 12);";
    }
    make += "PRAGMA user_version=" + std::to_string(version) + ";";
    Sql(file, make);
    {
      Journal journal(State(), &ToolCommand);
      const auto old = journal.Load("0badcafe-000001");
      ASSERT_TRUE(old) << version;
      EXPECT_EQ(old->command.operation, "barcodes-delete-all");
      EXPECT_EQ(old->state, JobState::kSucceeded);
      EXPECT_EQ(journal.FinishedJobs(), 1u) << version;
      EXPECT_EQ(journal.FinishedBytes(), 40u) << version;
      const auto queued = journal.Unfinished();
      ASSERT_EQ(queued.size(), 1u) << version;
      EXPECT_EQ(queued[0].request.input, kTwoGoods) << version;
      Job keyed = Upload("till", "x");
      const StoredKey key{"k-1", "POST /x"};
      journal.Add(keyed, &key);
      EXPECT_EQ(keyed.id, "0badcafe-000003");
      EXPECT_EQ(journal.FindKey("k-1"), std::make_pair(keyed.id, std::string("POST /x")));
      EXPECT_FALSE(journal.FindKey("k-2"));
      if (version >= 3) {
        // An old rollout takes a key too, and a job's key is not a rollout's.
        journal.Write([&] { KeyRollout(journal, "0badcafe-r000001", {"k-1", "POST /r"}); });
        std::optional<std::pair<std::string, std::string>> held;
        journal.Read([&] { held = FindRolloutKey(journal, "k-1"); });
        EXPECT_EQ(held, std::make_pair(std::string("0badcafe-r000001"), std::string("POST /r"))) << version;
        // An older rollout applied its list once, and shows as it did.
        std::optional<Rollout> rollout;
        journal.Read([&] { rollout = FindRollout(journal, "0badcafe-r000001"); });
        ASSERT_TRUE(rollout) << version;
        EXPECT_FALSE(rollout->sets_desired) << version;
        EXPECT_FALSE(rollout->ToJson().contains("desired")) << version;
      }
    }
    EXPECT_EQ(SqlValue(file, "PRAGMA user_version"), std::to_string(JournalUpgrades().size())) << version;
    EXPECT_EQ(SqlValue(file, "SELECT count(*) FROM sqlite_master WHERE name = 'jobs_finished'"), "1") << version;
    if (version >= 3) {
      EXPECT_EQ(SqlValue(file, "SELECT bytes FROM rollouts"), "12") << "a rollout's desired list, counted";
    }
  }
}

// A journal the hub must not trust is refused with its name and what to
// do, and left byte for byte as it was.
TEST_F(JournalTest, ANewerDamagedOrForeignJournalIsRefusedAndLeftAlone) {
  const fs::path file = State() / "journal.db";
  const struct {
    const char* name;
    std::function<void()> make;
    const char* says;
  } cases[] = {
      {"newer",
       [&] {
         Journal{State()};
         Sql(file, "PRAGMA user_version=" + std::to_string(JournalUpgrades().size() + 1));
       },
       "newer varkel-hub"},
      {"not a database", [&] { std::ofstream(file, std::ios::binary) << std::string(8192, 'x'); }, "not a journal"},
      {"a damaged page",
       [&] {
         {
           Journal journal(State(), &ToolCommand);
           for (int i = 0; i < 20; ++i) FinishedReadOut(journal, kTwoGoods, Job::Time{});
         }
         Sql(file, "PRAGMA wal_checkpoint(TRUNCATE)");
         // The pages after the first: the tables' roots.
         std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(4096);
         f << std::string(3 * 4096, '\x7f');
       },
       "damaged"},
  };
  for (const auto& c : cases) {
    fs::remove_all(State());
    fs::create_directories(State());
    c.make();
    const std::string before = ReadAll(file);
    try {
      Journal journal(State(), &ToolCommand);
      ADD_FAILURE() << c.name << ": opened";
    } catch (const JournalError& e) {
      const std::string said = e.what();
      EXPECT_NE(said.find(file.string()), std::string::npos) << c.name << ": " << said;
      EXPECT_NE(said.find(c.says), std::string::npos) << c.name << ": " << said;
      EXPECT_NE(said.find("aside"), std::string::npos) << c.name << ": " << said;
    }
    EXPECT_EQ(ReadAll(file), before) << c.name;
  }
}

TEST_F(JournalTest, ASecondOpenerIsRefused) {
  Journal first(State(), &ToolCommand);
  try {
    Journal second(State(), &ToolCommand);
    ADD_FAILURE() << "a second journal opened the same file";
  } catch (const JournalError& e) {
    EXPECT_NE(std::string(e.what()).find("in use by another varkel-hub"), std::string::npos) << e.what();
  }
  Job job = Upload("till", "x");
  first.Add(job);
  EXPECT_TRUE(first.Load(job.id));
  EXPECT_FALSE(fs::exists(State() / "journal.db-shm"));
}

// What one read-out's files hold: its exchange file and its errors' "[]".
constexpr std::uint64_t kOne = sizeof kTwoGoods - 1 + 2;

// Finished jobs and the bounds that forget some of them.
struct PruneCase {
  const char* name;
  size_t kept_jobs;
  std::uint64_t kept_bytes;
  std::vector<int> days_old;  // of each job's end, oldest first
  std::vector<bool> kept;
};
const PruneCase kPruneCases[] = {
    {"kept_jobs", 2, 1 << 20, {0, 0, 0, 0}, {false, false, true, true}},
    {"keep_days", 100, 1 << 20, {9, 8, 6, 0}, {false, false, true, true}},
    {"kept_bytes", 100, 5 * kOne / 2, {0, 0, 0, 0}, {false, false, true, true}},
    {"the newest however big", 100, 10, {9, 9, 9, 9}, {false, false, false, true}},
    {"within every bound", 100, 1 << 20, {0, 0, 0, 0}, {true, true, true, true}},
    {"the first end", 1, 1, {0}, {true}},
};

// Finished jobs go past kept_jobs newer ones, past keep_days, or beyond
// kept_bytes counted from the newest; the newest stays whatever it holds,
// and its files go with its row.
TEST_F(JournalTest, PruneForgetsTheOldestFirstAndKeepsTheNewest) {
  const auto now = std::chrono::system_clock::now();
  for (const auto& c : kPruneCases) {
    fs::remove_all(State());
    Journal journal(State(), &ToolCommand);
    std::vector<std::string> ids;
    for (size_t i = 0; i < c.days_old.size(); ++i) {
      ids.push_back(
          FinishedReadOut(journal, kTwoGoods, now - std::chrono::days(c.days_old[i]) + std::chrono::seconds(i)));
    }
    journal.Prune(c.kept_jobs, 7, c.kept_bytes, now + std::chrono::seconds(10));
    for (size_t i = 0; i < ids.size(); ++i) {
      EXPECT_EQ(journal.Load(ids[i]).has_value(), c.kept[i]) << c.name << " " << i;
      EXPECT_EQ(fs::exists(State() / "jobs" / ids[i]), c.kept[i]) << c.name << " " << i;
    }
  }
}

// An end recorded with the forgetting it allows, in one transaction,
// forgets what a prune after it would; what the journal counts then is what
// a new life counts from its rows.
TEST_F(JournalTest, AnEndForgetsWhatItsPruneWouldInTheSameCommit) {
  const auto now = std::chrono::system_clock::now();
  for (const auto& c : kPruneCases) {  // the last job ends with its prune
    fs::remove_all(State());
    std::vector<std::string> ids;
    std::vector<std::string> gone;
    size_t jobs = 0;
    std::uint64_t bytes = 0;
    {
      Journal journal(State(), &ToolCommand);
      for (size_t i = 0; i + 1 < c.days_old.size(); ++i) {
        ids.push_back(
            FinishedReadOut(journal, kTwoGoods, now - std::chrono::days(c.days_old[i]) + std::chrono::seconds(i)));
      }
      Job last = ReadOut("till");
      journal.Add(last);
      last.state = JobState::kSucceeded;
      last.finished = now - std::chrono::days(c.days_old.back()) + std::chrono::seconds(c.days_old.size());
      last.exchange_file = kTwoGoods;
      std::vector<std::string> with;
      gone = journal.FinishedAndPruned(last, c.kept_jobs, 7, c.kept_bytes,
                                       [&](const std::vector<std::string>& forgotten) { with = forgotten; });
      EXPECT_EQ(with, gone) << c.name;
      ids.push_back(last.id);
      EXPECT_EQ(journal.Load(last.id).value_or(Job{}).state, JobState::kSucceeded) << c.name;
      jobs = journal.FinishedJobs();
      bytes = journal.FinishedBytes();
    }
    std::vector<std::string> expected_gone;
    for (size_t i = 0; i < ids.size(); ++i) {
      if (!c.kept[i]) expected_gone.push_back(ids[i]);
    }
    EXPECT_EQ(gone, expected_gone) << c.name;
    Journal again(State(), &ToolCommand);
    for (size_t i = 0; i < ids.size(); ++i) {
      EXPECT_EQ(again.Load(ids[i]).has_value(), c.kept[i]) << c.name << " " << i;
      EXPECT_EQ(fs::exists(State() / "jobs" / ids[i]), c.kept[i]) << c.name << " " << i;
    }
    EXPECT_EQ(jobs, again.FinishedJobs()) << c.name;
    EXPECT_EQ(bytes, again.FinishedBytes()) << c.name;
    EXPECT_EQ(jobs, static_cast<size_t>(std::count(c.kept.begin(), c.kept.end(), true))) << c.name;
  }
}

// The forgetting fails, not the end: the end is on record, nothing goes,
// and a later prune forgets what this one could not.
TEST_F(JournalTest, AnEndStaysRecordedWhenItsForgettingFails) {
  const auto now = std::chrono::system_clock::now();
  {
    Journal journal(State(), &ToolCommand);
    const std::string old = FinishedReadOut(journal, kTwoGoods, now);
    Job last = ReadOut("till");
    journal.Add(last);
    last.state = JobState::kSucceeded;
    last.finished = now + std::chrono::seconds(1);
    last.exchange_file = kTwoGoods;
    const auto refuse = [](const std::vector<std::string>&) { throw JournalError("the snapshots would not go"); };
    EXPECT_TRUE(journal.FinishedAndPruned(last, 1, 7, 1 << 20, refuse).empty());
    EXPECT_TRUE(journal.Load(old).has_value());
    EXPECT_TRUE(fs::exists(State() / "jobs" / old));
    EXPECT_EQ(journal.FinishedJobs(), 2u);
    EXPECT_EQ(journal.Prune(1, 7, 1 << 20, last.finished), std::vector<std::string>{old});
    EXPECT_EQ(journal.FinishedJobs(), 1u);
  }
  Journal again(State(), &ToolCommand);
  EXPECT_EQ(again.FinishedJobs(), 1u);
  EXPECT_EQ(again.Unfinished().size(), 0u) << "the end was lost with its forgetting";
}

// A full disk refuses the job whose upload cannot be written; nothing
// recorded before is lost, and nothing is left half-made.
TEST_F(JournalTest, AFullDiskRefusesANewJobAndLosesNothing) {
  fs::create_directories(dir_);
  testkit::SmallDisk disk(State().string(), 4 << 20);
  if (!disk.Unavailable().empty()) GTEST_SKIP() << disk.Unavailable();
  std::string kept;
  {
    Journal journal(State(), &ToolCommand);
    kept = FinishedReadOut(journal, kTwoGoods, std::chrono::system_clock::now());
    ASSERT_TRUE(disk.LeaveFree(0));
    Job big = Upload("till", std::string(256 << 10, 'u'));
    EXPECT_THROW(journal.Add(big), JournalError);
    EXPECT_TRUE(big.id.empty());
    EXPECT_EQ(journal.Unfinished().size(), 0u);
    EXPECT_EQ(journal.ExchangeFile(kept), kTwoGoods);
    ASSERT_TRUE(disk.LeaveFree(200));
  }
  Journal journal(State(), &ToolCommand);
  EXPECT_EQ(journal.ExchangeFile(kept), kTwoGoods);
  EXPECT_EQ(journal.Unfinished().size(), 0u);
  for (const auto& entry : fs::directory_iterator(State() / "jobs")) {
    EXPECT_EQ(entry.path().filename(), kept) << "left behind";
  }
  Job small = Upload("till", kTwoGoods);
  journal.Add(small);
  EXPECT_EQ(journal.Unfinished().at(0).request.input, kTwoGoods);
}

// Over many jobs and lives, each bound holds after each job, and what the
// journal counts (in memory) is what its rows hold: the same statements,
// used again and again, do the same work every time.
TEST_F(JournalTest, TheBoundsHoldJobAfterJobAndAcrossLives) {
  const auto start = std::chrono::system_clock::now();
  const struct {
    const char* name;
    size_t kept_jobs;
    std::uint64_t kept_bytes;
    int days_between;  // the jobs' ends, this many days apart
    size_t kept;       // the finished jobs then kept
  } cases[] = {
      {"kept_jobs", 5, 1 << 20, 0, 5},
      {"kept_bytes", 100, 3 * kOne, 0, 3},
      {"keep_days", 100, 1 << 20, 3, 3},  // 0, 3 and 6 days old, at most 7
  };
  for (const auto& c : cases) {
    fs::remove_all(State());
    auto journal = std::make_unique<Journal>(State());
    std::vector<std::string> ids;
    for (int i = 0; i < 40; ++i) {
      const auto at = start + std::chrono::days(c.days_between * i) + std::chrono::seconds(i);
      ids.push_back(FinishedReadOut(*journal, kTwoGoods, at));
      if (i % 7 == 0) {
        // A queued one in between, which no bound touches.
        Job queued = Upload("till", "abc");
        journal->Add(queued);
      }
      const auto gone = journal->Prune(c.kept_jobs, 7, c.kept_bytes, at);
      if (i == 20) {  // a new life in the middle
        journal.reset();
        journal = std::make_unique<Journal>(State());
      }
      const size_t expected = std::min(c.kept, ids.size());
      ASSERT_EQ(journal->FinishedJobs(), expected) << c.name << " " << i;
      for (size_t k = 0; k < ids.size(); ++k) {
        const bool kept = k + expected >= ids.size();
        ASSERT_EQ(journal->Load(ids[k]).has_value(), kept) << c.name << " " << i << " " << k;
        ASSERT_EQ(fs::exists(State() / "jobs" / ids[k]), kept) << c.name << " " << i << " " << k;
      }
      EXPECT_EQ(journal->FinishedBytes(), expected * kOne) << c.name << " " << i;
    }
    const fs::path file = journal->File();
    journal.reset();
    const std::uint64_t rows = std::stoull(SqlValue(file, "SELECT sum(bytes) FROM jobs"));
    Journal again(State());
    EXPECT_EQ(again.FinishedJobs(), c.kept) << c.name;
    EXPECT_GE(again.Bytes(), rows + fs::file_size(again.File())) << c.name;
    EXPECT_EQ(again.Unfinished().size(), 6u) << c.name;
  }
}

// The journal's bytes follow what it keeps: they fall when jobs go.
TEST_F(JournalTest, BytesFallWhenJobsGo) {
  Journal journal(State());
  const auto now = std::chrono::system_clock::now();
  const std::string big(200'000, 'x');
  for (int i = 0; i < 5; ++i) FinishedReadOut(journal, big, now + std::chrono::seconds(i));
  const std::uint64_t before = journal.Bytes();
  EXPECT_GE(before, 5 * big.size());
  EXPECT_EQ(journal.Prune(1, 7, 1 << 20, now + std::chrono::seconds(5)).size(), 4u);
  // (the database's own pages may grow by a few with the deletion)
  EXPECT_LT(journal.Bytes(), before - 3 * big.size());
  EXPECT_GE(journal.Bytes(), big.size());
}

// A job's folder whose row is gone (the hub stopped between the two) goes
// when the journal opens; the folders of kept jobs, and what is not a job
// of this journal's, stay.
TEST_F(JournalTest, FoldersWithoutTheirJobsAreSweptAtOpen) {
  std::string kept;
  std::string orphan;
  {
    Journal journal(State());
    kept = FinishedReadOut(journal, kTwoGoods, std::chrono::system_clock::now());
    orphan = kept.substr(0, kept.find('-')) + "-999999";
  }
  fs::create_directories(State() / "jobs" / orphan);
  std::ofstream(State() / "jobs" / orphan / "exchange") << "left";
  fs::create_directories(State() / "jobs" / "0123abcd-000001");
  Journal journal(State());
  EXPECT_FALSE(fs::exists(State() / "jobs" / orphan));
  EXPECT_TRUE(fs::exists(State() / "jobs" / kept / "exchange"));
  EXPECT_TRUE(fs::exists(State() / "jobs" / "0123abcd-000001")) << "another journal's";
  EXPECT_EQ(journal.ExchangeFile(kept), kTwoGoods);
}

// Two statements of the same text at once (a query within its own loop)
// are two statements: neither disturbs the other's rows or bindings.
TEST_F(JournalTest, AStatementInUseIsNotHandedOutTwice) {
  Journal journal(State());
  const auto now = std::chrono::system_clock::now();
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(FinishedReadOut(journal, kTwoGoods, now + std::chrono::seconds(i)));
  std::vector<std::string> pairs;
  journal.Read([&] {
    const char* sql = "SELECT id FROM jobs WHERE seq >= ? ORDER BY seq";
    Journal::Statement outer(journal, sql);
    outer.Bind(1, std::int64_t{1});
    while (outer.Step()) {
      Journal::Statement inner(journal, sql);
      inner.Bind(1, std::int64_t{3});
      while (inner.Step()) pairs.push_back(outer.Text(0) + "/" + inner.Text(0));
    }
  });
  EXPECT_EQ(pairs, (std::vector<std::string>{ids[0] + "/" + ids[2], ids[1] + "/" + ids[2], ids[2] + "/" + ids[2]}));
}

}  // namespace
}  // namespace varkel::hub
