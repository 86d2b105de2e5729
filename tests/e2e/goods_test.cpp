// The goods commands from the command line against the emulated register:
// upload (1), price list (3) and sales (2), over TCP and the serial line.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tool_runs.h"
#include "support/Emulator.h"

namespace varkel {
namespace {

using testkit::Block;
using V = std::vector<std::string>;

// Names in code page 852: ż BE, ł 88, Ś 97, ę A9.
const std::string kGoods =
    "\"1\",\"Chleb \xBEytni\",\"5900000000017\",\"4.20\",\"\",\"\",\"1\",\"1\",\"1\",\"1\",\"0\",\"\"\r\n"
    "\"2\",\"Mas\x88o\",\"\",\"7.99\",\"5\",\"6\",\"0\",\"0\",\"2\",\"2\",\"3\",\"\"\r\n"
    "\"300\",\"\x97liwki w\xA9gierki\",\"123\",\"3.50\",\"\",\"\",\"1\",\"0\",\"255\",\"6\",\"255\",\"\"\r\n";

// The same goods as the register gives them back.
const std::string kPriceList =
    "\"1\",\"Chleb \xBEytni\",\"5900000000017\",\"4.20\",\"\",\"\",\"1\",\"0\",\"1\",\"1\",\"0\"\r\n"
    "\"2\",\"Mas\x88o\",\"\",\"7.99\",\"\",\"\",\"0\",\"0\",\"2\",\"2\",\"3\"\r\n"
    "\"300\",\"\x97liwki w\xA9gierki\",\"123\",\"3.50\",\"\",\"\",\"1\",\"0\",\"255\",\"6\",\"255\"\r\n";

// Both time-out tests expect this text, though the status beside it differs: 65539 for a write
// during the upload, 3 for a read during the price list walk.
constexpr char kTimeoutText[] = "Przekroczony czas oczekiwania na odpowiedź kasy";

// Tests that need just one link use this fixture directly and call Start(false), which is TCP.
class GoodsTest : public testkit::ToolRunTest {};

// The bool goes straight to Start: false runs the test over TCP, true over the pseudo-terminal
// that serves as the serial line.
class GoodsOverBothLinks : public GoodsTest, public ::testing::WithParamInterface<bool> {};

// The round trip is not an exact mirror: field 8 of PLU 1 goes up as "1" and comes back as "0",
// fields 5 and 6 of PLU 2 come back empty, and the twelfth field is gone from each row.
TEST_P(GoodsOverBothLinks, UploadThenPriceListGivesTheGoodsBack) {
  Start(GetParam());
  WriteFile("towary.txt", kGoods);
  EXPECT_EQ(Run("1", "towary.txt"), "");
  EXPECT_EQ(ErrorFile(), "");
  // The check below compares the whole file, so these old bytes would show if the command appended
  // to the file or left it alone.
  WriteFile("cennik.txt", "old price list");
  EXPECT_EQ(Run("3", "cennik.txt"), "");
  EXPECT_EQ(ErrorFile(), "");
  EXPECT_EQ(ReadFile("cennik.txt"), kPriceList);
}

TEST_P(GoodsOverBothLinks, SeededSalesAreReadBack) {
  // Goods and sales go into the register's database before Start. The name is UTF-8 here, unlike
  // the code page 852 bytes in kGoods.
  testkit::RunEmulatorCommand({"add-plu", "--db", Db(), "--plu", "4", "--name", "Bu\xC5\x82ka", "--price", "0.80"});
  testkit::RunEmulatorCommand({"add-plu", "--db", Db(), "--plu", "17", "--name", "Ser", "--price", "29.90"});
  testkit::RunEmulatorCommand({"sell", "--db", Db(), "--plu", "4", "--quantity", "3", "--value", "2.40"});
  // The two sales of PLU 17 must come out as one row: 0.25 + 1.5 = 1.75 and 7.48 + 44.85 = 52.33.
  testkit::RunEmulatorCommand({"sell", "--db", Db(), "--plu", "17", "--quantity", "0.25", "--value", "7.48"});
  testkit::RunEmulatorCommand({"sell", "--db", Db(), "--plu", "17", "--quantity", "1.5", "--value", "44.85"});
  Start(GetParam());
  EXPECT_EQ(Run("2", "sprzedaz.txt"), "");
  EXPECT_EQ(ErrorFile(), "");
  EXPECT_EQ(ReadFile("sprzedaz.txt"),
            "\"4\",\"\",\"\",\"0\",\"3\",\"2.40\",\"0\",\"0\",\"0\",\"0\",\"0\"\r\n"
            "\"17\",\"\",\"\",\"0\",\"1.75\",\"52.33\",\"0\",\"0\",\"0\",\"0\",\"0\"\r\n");
}

INSTANTIATE_TEST_SUITE_P(Links, GoodsOverBothLinks, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& link) { return link.param ? "Pty" : "Tcp"; });

TEST_F(GoodsTest, OverALineAtItsSpeedUploadAndPriceListGoByteForByte) {
  // 9,600 baud: about a millisecond a byte, both ways; a second or so in all.
  StartPacedLine("9600");
  WriteFile("towary.txt", kGoods);
  EXPECT_EQ(Run("1", "towary.txt"), "");
  EXPECT_EQ(ErrorFile(), "");
  EXPECT_EQ(Run("3", "cennik.txt"), "");
  EXPECT_EQ(ErrorFile(), "");
  EXPECT_EQ(ReadFile("cennik.txt"), kPriceList);
  // A request the register refuses still comes back whole, as its status.
  WriteFile("zle.txt", "\"5\",\"Zla stawka\",\"\",\"1.00\",\"\",\"\",\"1\",\"1\",\"1\",\"9\",\"0\",\"\"\r\n");
  EXPECT_EQ(Run("1", "zle.txt"), "");
  EXPECT_EQ(ErrorFile(), Block(Trace(), 1050, "POSS_PLUIns [L_2]", "Numer stawki PTU spoza zakresu 0..6",
                               {", Nr linii: 1, PLU: 5"}));
}

// A delete line carries just the number in field 1 and "K" in field 12.
TEST_F(GoodsTest, DeleteLinesRemoveHeldGoodsAndPassOverOthers) {
  Start(false);
  WriteFile("towary.txt", kGoods);
  Run("1", "towary.txt");
  // PLU 2 is held, PLU 99 is not: both lines succeed.
  WriteFile("usun.txt",
            "\"2\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"K\"\n"
            "\"99\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"K\"\n");
  EXPECT_EQ(Run("1", "usun.txt"), "");
  EXPECT_EQ(ErrorFile(), "");
  Run("3", "cennik.txt");
  // The cut runs from the first quoted 2 to the quoted 300. It starts at the row of PLU 2 only
  // because no field of the row before it is exactly "2"; a change to kPriceList must keep that
  // so.
  const std::string line2 =
      kPriceList.substr(kPriceList.find("\"2\""), kPriceList.find("\"300\"") - kPriceList.find("\"2\""));
  std::string expected = kPriceList;
  expected.erase(expected.find(line2), line2.size());
  EXPECT_EQ(ReadFile("cennik.txt"), expected);
}

TEST_F(GoodsTest, ALineTheRegisterRefusesStopsTheUploadThere) {
  Start(false);
  // Line 2 asks for VAT rate 9; the register knows 0..6.
  WriteFile("towary.txt",
            "\"1\",\"A\",\"\",\"1.00\",\"\",\"\",\"1\",\"1\",\"0\",\"0\",\"0\",\"\"\n"
            "\"2\",\"B\",\"\",\"1.00\",\"\",\"\",\"1\",\"1\",\"0\",\"9\",\"0\",\"\"\n"
            "\"3\",\"C\",\"\",\"1.00\",\"\",\"\",\"1\",\"1\",\"0\",\"0\",\"0\",\"\"\n");
  // The refusal is told in the error file alone; the console output stays empty as after a
  // success.
  EXPECT_EQ(Run("1", "towary.txt"), "");
  EXPECT_EQ(ErrorFile(), Block(Trace(), 1050, "POSS_PLUIns [L_2]", "Numer stawki PTU spoza zakresu 0..6",
                               {", Nr linii: 2, PLU: 2"}));
  Run("3", "cennik.txt");
  EXPECT_EQ(ReadFile("cennik.txt"), "\"1\",\"A\",\"\",\"1.00\",\"\",\"\",\"1\",\"0\",\"0\",\"0\",\"0\"\r\n");
}

TEST_F(GoodsTest, AWriteThatTimesOutStopsTheUpload) {
  Start(false, {"PLUIns:2:delay=2000"});
  WriteFile("towary.txt", kGoods);
  EXPECT_EQ(Run("1", "towary.txt", "300"), "");
  EXPECT_EQ(ErrorFile(), Block(Trace(), 65539, "POSS_PLUIns [L_3]", kTimeoutText, {", Nr linii: 2, PLU: 2"}));
  // Line 3 was never sent.
  Run("3", "cennik.txt");
  // Nothing is asserted about PLU 2, whose write went out but got no answer in time.
  EXPECT_EQ(ReadFile("cennik.txt").find("\"300\""), std::string::npos);
}

TEST_F(GoodsTest, APriceListWalkThatTimesOutLeavesNoFile) {
  // The walk's second read answers too late.
  Start(false, {"PLURead:2:delay=2000"});
  WriteFile("towary.txt", kGoods);
  Run("1", "towary.txt");
  // An old file must be there first, or its absence after the failed walk would prove nothing.
  WriteFile("cennik.txt", "old price list");
  EXPECT_EQ(Run("3", "cennik.txt", "300"), "");
  EXPECT_FALSE(Exists("cennik.txt"));
  EXPECT_EQ(ErrorFile(), Block(Trace(), 3, "POSG_PLURead [L_9]", kTimeoutText, {"PLU: 0"}));
}

TEST_F(GoodsTest, AnEmptyRegisterGivesNoFiles) {
  Start(false);
  for (const char* command : {"3", "2"}) {
    // Written again for each command, since the run before has removed it.
    WriteFile("wynik.txt", "old");
    EXPECT_EQ(Run(command, "wynik.txt"), "");
    EXPECT_FALSE(Exists("wynik.txt")) << command;
    EXPECT_EQ(ErrorFile(), "");
  }
}

}  // namespace
}  // namespace varkel
