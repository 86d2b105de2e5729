// The emulated register killed with SIGKILL at random points of a 2,000-goods
// upload by the tool, several times over one database: after each restart
// every goods item the tool saw acknowledged is stored intact, the database
// passes SQLite's integrity check, and the tool's ERROR.PSN says that the
// upload failed at the line it was on. The kill follows the upload's progress
// as the database shows it, so the campaign does not depend on how fast the
// emulator stores a change.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <thread>

#include "support/Emulator.h"
#include "support/WorkDir.h"

namespace varkel {
namespace {

constexpr int kGoods = 2000;
constexpr int kKills = 4;

// What round `round` writes for goods `plu`: a name and a price of its own.
std::string Name(int round, int plu) { return "R" + std::to_string(round) + " T" + std::to_string(plu); }
int PriceCents(int round, int plu) { return round * 10000 + plu; }

std::string GoodsFile(int round) {
  std::string text;
  for (int plu = 1; plu <= kGoods; ++plu) {
    char price[32];
    std::snprintf(price, sizeof price, "%d.%02d", PriceCents(round, plu) / 100, PriceCents(round, plu) % 100);
    text += "\"" + std::to_string(plu) + "\",\"" + Name(round, plu) + "\",\"\",\"" + price +
            "\",\"\",\"\",\"1\",\"1\",\"1\",\"1\",\"0\",\"\"\r\n";
  }
  return text;
}

// The database read directly, beside a running (or killed) emulator.
class Database {
 public:
  explicit Database(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "cannot open " << path;
    }
    sqlite3_busy_timeout(db_, 5000);
  }
  ~Database() { sqlite3_close(db_); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // The first column of the first row of `sql` as text; empty when none.
  std::string Text(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    std::string result;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      const auto* text = sqlite3_column_text(statement, 0);
      if (text) result = reinterpret_cast<const char*>(text);
    }
    sqlite3_finalize(statement);
    return result;
  }

  // How many goods carry what `round` writes.
  int Written(int round) {
    const std::string count = Text("SELECT count(*) FROM goods WHERE name LIKE 'R" + std::to_string(round) + " T%'");
    return count.empty() ? 0 : std::stoi(count);
  }

  // The goods below `plu` that do not hold what `round` wrote, as "plu name price" lines.
  std::string NotIntactBelow(int round, int plu) {
    std::string lines;
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db_, "SELECT plu, name, price FROM goods WHERE plu < ? ORDER BY plu", -1, &statement, nullptr);
    sqlite3_bind_int(statement, 1, plu);
    int expected = 1;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      const int number = sqlite3_column_int(statement, 0);
      const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
      const int price = sqlite3_column_int(statement, 2);
      for (; expected < number; ++expected) lines += std::to_string(expected) + " missing\n";
      if (name != Name(round, number) || price != PriceCents(round, number)) {
        lines += std::to_string(number) + " " + name + " " + std::to_string(price) + "\n";
      }
      expected = number + 1;
    }
    for (; expected < plu; ++expected) lines += std::to_string(expected) + " missing\n";
    sqlite3_finalize(statement);
    return lines;
  }

 private:
  sqlite3* db_ = nullptr;
};

class CrashCampaignTest : public testkit::WorkDirTest {};

TEST_F(CrashCampaignTest, AKilledRegisterKeepsEveryGoodsItemItAcknowledged) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> kill_after(1, kGoods - 100);
  const std::string db = Path("register.db");
  auto emulator = std::make_unique<testkit::EmulatorProcess>(db);

  for (int round = 1; round <= kKills; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int target = kill_after(random);
    WriteFile("towary.txt", GoodsFile(round));
    std::filesystem::remove(Path("ERROR.PSN"));
    testkit::ProgramResult run;
    std::thread tool([&] {
      run =
          testkit::RunProgram(std::string(VARKEL_BINARY_DIR) + "/bin/varkel",
                              {"neo", "LAN", "127.0.0.1", std::to_string(emulator->Port()), "5000", "1", "towary.txt"},
                              dir_.string(), {}, 100000);
    });
    {
      Database watch(db);
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(90);
      while (watch.Written(round) < target && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    emulator->Kill();
    tool.join();

    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "");
    ASSERT_TRUE(Exists("ERROR.PSN")) << "the upload was cut off after " << target << " goods, yet reads as complete";
    const std::string error_file = ReadFile("ERROR.PSN");
    EXPECT_NE(error_file.find("POSS_PLUIns"), std::string::npos) << error_file;
    std::smatch line;
    ASSERT_TRUE(std::regex_search(error_file, line, std::regex("Nr linii: ([0-9]+)"))) << error_file;
    const int failed_line = std::stoi(line[1]);
    EXPECT_GE(failed_line, target) << "it failed before the kill";

    emulator = std::make_unique<testkit::EmulatorProcess>(db);
    Database check(db);
    EXPECT_EQ(check.Text("PRAGMA integrity_check"), "ok");
    // The lines before the failed one were acknowledged; the failed one may
    // or may not have been stored when the register died.
    EXPECT_EQ(check.NotIntactBelow(round, failed_line), "");
  }
}

}  // namespace
}  // namespace varkel
