#include "store/Journal.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "model/Commands.h"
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
  EXPECT_EQ(journal.Recent(2, "till")[0].id, next.id);
  EXPECT_EQ(journal.Recent(2, "till")[1].id, upload_id);
  EXPECT_TRUE(journal.Recent(5, "other").empty());
  EXPECT_TRUE(journal.Writable());
  EXPECT_GE(journal.Bytes(), fs::file_size(journal.File()) + sizeof kTwoGoods - 1);
}

// A journal of the first version is brought up to date, its jobs kept, and
// then takes idempotency keys.
TEST_F(JournalTest, AnOlderJournalIsUpgraded) {
  fs::create_directories(State());
  const fs::path file = State() / "journal.db";
  Sql(file, std::string(JournalUpgrades()[0]) +
                "INSERT INTO meta VALUES ('id_prefix', '0badcafe');"
                "INSERT INTO jobs(id, register, operation, command, arguments, read_output, has_input, lines, state,"
                " created, finished, errors, console) VALUES ('0badcafe-000001', 'till', 'barcodes-delete-all', 15,"
                " '[\"15\"]', 0, 0, 0, 'succeeded', 1700000000000, 1700000001000, '[]', '');"
                "PRAGMA user_version=1;");
  Journal journal(State(), &ToolCommand);
  const auto old = journal.Load("0badcafe-000001");
  ASSERT_TRUE(old);
  EXPECT_EQ(old->command.operation, "barcodes-delete-all");
  EXPECT_EQ(old->state, JobState::kSucceeded);
  Job keyed = Upload("till", "x");
  const StoredKey key{"k-1", "POST /x"};
  journal.Add(keyed, &key);
  EXPECT_EQ(keyed.id, "0badcafe-000002");
  EXPECT_EQ(journal.FindKey("k-1"), std::make_pair(keyed.id, std::string("POST /x")));
  EXPECT_FALSE(journal.FindKey("k-2"));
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

// Finished jobs go past kept_jobs newer ones, past keep_days, or beyond
// kept_bytes counted from the newest; the newest stays whatever it holds,
// and its files go with its row.
TEST_F(JournalTest, PruneForgetsTheOldestFirstAndKeepsTheNewest) {
  const auto now = std::chrono::system_clock::now();
  // What one job's files hold: its exchange file and its errors' "[]".
  const std::uint64_t kOne = sizeof kTwoGoods - 1 + 2;
  const struct {
    const char* name;
    size_t kept_jobs;
    std::uint64_t kept_bytes;
    std::vector<int> days_old;  // oldest first
    std::vector<bool> kept;
  } cases[] = {
      {"kept_jobs", 2, 1 << 20, {0, 0, 0, 0}, {false, false, true, true}},
      {"keep_days", 100, 1 << 20, {9, 8, 6, 0}, {false, false, true, true}},
      {"kept_bytes", 100, 5 * kOne / 2, {0, 0, 0, 0}, {false, false, true, true}},
      {"the newest however big", 100, 10, {9, 9, 9, 9}, {false, false, false, true}},
  };
  for (const auto& c : cases) {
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

}  // namespace
}  // namespace varkel::hub
