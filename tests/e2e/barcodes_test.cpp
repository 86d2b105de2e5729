// The barcode commands from the command line against the emulated register:
// upload (12, 13), read-out (11), deletion for one goods item (14) and for
// every item (15).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Emulator.h"
#include "tool_runs.h"

namespace varkel {
namespace {

using testkit::Block;
using V = std::vector<std::string>;

constexpr char kTimeoutText[] = "Przekroczony czas oczekiwania na odpowiedź kasy";
constexpr char kStorageText[] = "Błąd pamięci kasy, żądanie nie zostało wykonane";

// Over the serial line, which every build links; both links carry the
// same requests (BarcodesOverBothLinks).
class BarcodesTest : public testkit::ToolRunTest {
 protected:
  // Goods items, each with the barcodes of its list.
  void Seed(const std::vector<std::pair<int, V>>& goods) const {
    for (const auto& [plu, barcodes] : goods) {
      testkit::RunEmulatorCommand({"add-plu", "--db", Db(), "--plu", std::to_string(plu), "--name", "Towar"});
      if (barcodes.empty()) continue;
      V args = {"add-barcode", "--db", Db(), "--plu", std::to_string(plu)};
      for (const std::string& code : barcodes) args.insert(args.end(), {"--barcode", code});
      testkit::RunEmulatorCommand(args);
    }
  }

  // The register's barcodes as command 11 writes them; empty when it wrote
  // no file.
  std::string ReadOut() {
    WriteFile("odczyt.txt", "old");
    EXPECT_EQ(Run("11", "odczyt.txt"), "");
    return Exists("odczyt.txt") ? ReadFile("odczyt.txt") : "";
  }
};

class BarcodesOverBothLinks : public BarcodesTest, public ::testing::WithParamInterface<bool> {};

TEST_P(BarcodesOverBothLinks, UploadedBarcodesAreReadBack) {
  Seed({{1, {}}, {2, {}}, {3, {}}, {300, {}}});
  Start(GetParam());
  WriteFile("kody.txt", "\"1\",\"5901;5902\",\"\"\r\n\"300\",\"ABC-1;X7;\",\"\"\r\n");
  EXPECT_EQ(Run("12", "kody.txt"), "");
  EXPECT_EQ(ErrorFile(), "");
  WriteFile("kody.txt", "\"3\",\"777\",\"\"\r\n");
  EXPECT_EQ(Run("13", "kody.txt"), "");
  EXPECT_EQ(ErrorFile(), "");
  // Item 2 has no barcodes and gives no line.
  EXPECT_EQ(ReadOut(), "\"1\",\"5901;5902\"\r\n\"3\",\"777\"\r\n\"300\",\"ABC-1;X7\"\r\n");
  EXPECT_EQ(ErrorFile(), "");
}

INSTANTIATE_TEST_SUITE_P(Links, BarcodesOverBothLinks, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& link) { return link.param ? "Pty" : "Tcp"; });

// "123" is only part of item 1's "51234" but the whole of item 2's barcode:
// deleting it for item 1 would take item 2's.
TEST_F(BarcodesTest, ADeleteLineTakesOnlyWholeBarcodesOfItsItem) {
  Seed({{1, {"51234", "777", "888"}}, {2, {"123"}}});
  Start(true);
  WriteFile("kody.txt", "\"1\",\"123;777;999\",\"K\"\r\n");
  EXPECT_EQ(Run("12", "kody.txt"), "");
  EXPECT_EQ(ErrorFile(), "");
  EXPECT_EQ(ReadOut(), "\"1\",\"51234;888\"\r\n\"2\",\"123\"\r\n");
}

TEST_F(BarcodesTest, ABarcodeHeldByAnotherItemIsRefusedAndStopsTheUpload) {
  Seed({{1, {"590"}}, {2, {}}, {3, {}}});
  Start(true);
  WriteFile("kody.txt", "\"2\",\"591;590\",\"\"\r\n\"3\",\"592\",\"\"\r\n");
  EXPECT_EQ(Run("12", "kody.txt"), "");
  EXPECT_EQ(ErrorFile(), Block(Trace(), 1031, "POSS_BarcodeIns [D_5]", "Kod kreskowy należy do innego towaru",
                               {", Nr linii: 1, PLU: 2"}));
  // The refused request added nothing, and line 2 was never sent.
  EXPECT_EQ(ReadOut(), "\"1\",\"590\"\r\n");
}

// An upload that stops because the register could not say what the item
// holds is reported, not passed over in silence.
TEST_F(BarcodesTest, AReadBeforeADeleteThatTimesOutStopsTheUpload) {
  Seed({{1, {"590"}}, {2, {"591"}}});
  Start(true, {"BarcodeRead:1:delay=1000"});
  WriteFile("kody.txt", "\"1\",\"590\",\"K\"\r\n\"2\",\"591\",\"K\"\r\n");
  EXPECT_EQ(Run("12", "kody.txt", "300"), "");
  // A fresh register on the same memory: the late answer must not meet the
  // next run on the line.
  emulator_.reset();
  Start(true);
  EXPECT_EQ(ErrorFile(), Block(Trace(), 65539, "POSS_BarcodeRead [D_11]", kTimeoutText, {", Nr linii: 1, PLU: 1"}));
  EXPECT_EQ(ReadOut(), "\"1\",\"590\"\r\n\"2\",\"591\"\r\n");
}

TEST_F(BarcodesTest, AFailedReadOutLeavesNoFile) {
  Seed({{1, {"590"}}, {2, {"591"}}, {3, {"592"}}});
  Start(true, {"BarcodeRead:2:status=1004"});
  EXPECT_EQ(ReadOut(), "");
  EXPECT_EQ(ErrorFile(), Block(Trace(), 1004, "POSS_BarcodeRead [D_8]", kStorageText, {"PLU: 2"}));
}

TEST_F(BarcodesTest, Command14DeletesOneItemsBarcodes) {
  Seed({{1, {"590", "591"}}, {2, {"592"}}});
  Start(true);
  EXPECT_EQ(Run("14", "1"), "");
  EXPECT_EQ(ErrorFile(), "");
  EXPECT_EQ(ReadOut(), "\"2\",\"592\"\r\n");

  EXPECT_EQ(Run("14", "99"), "");
  EXPECT_EQ(ErrorFile(), Block(Trace(), 1011, "POSS_BarcodeDelAllForPLU,POS_WaitForRequestCompleted [K_19]",
                               "Brak towaru o podanym numerze", {", Nr linii: 1, PLU: 99"}));
}

// A number beyond the goods numbers reaches the register whole, which
// refuses it; the item whose number it would be cut to keeps its barcodes.
TEST_F(BarcodesTest, Command14WithANumberBeyondTheGoodsNumbersIsRefusedByTheRegister) {
  Seed({{4464, {"590"}}, {65535, {"591"}}});  // 70000 and -1 cut to 16 bits
  Start(true);
  for (const char* number : {"70000", "-1", "0"}) {
    EXPECT_EQ(Run("14", number), "");
    EXPECT_EQ(ErrorFile(),
              Block(Trace(), 1010, "POSS_BarcodeDelAllForPLU,POS_WaitForRequestCompleted [K_19]",
                    "Numer towaru spoza zakresu 1..65535", {std::string(", Nr linii: 1, PLU: ") + number}));
  }
  EXPECT_EQ(ReadOut(), "\"4464\",\"590\"\r\n\"65535\",\"591\"\r\n");
}

TEST_F(BarcodesTest, Command15WithSixArgumentsDeletesEveryItemsBarcodes) {
  Seed({{1, {"590"}}, {2, {}}, {300, {"591", "592"}}});
  Start(true);
  EXPECT_EQ(RunArgs("5000", {"15"}), "");
  EXPECT_EQ(ErrorFile(), "");
  EXPECT_EQ(ReadOut(), "");
  EXPECT_EQ(ErrorFile(), "");
  EXPECT_EQ(testkit::RunEmulatorCommand({"dump", "--db", Db()}).find("barcode "), std::string::npos);
}

TEST_F(BarcodesTest, Command15StopsAtTheFirstFailure) {
  Seed({{1, {"590"}}, {2, {"591"}}, {3, {"592"}}});
  Start(true, {"BarcodeDelAllForPLU:2:status=1004"});
  EXPECT_EQ(RunArgs("5000", {"15"}), "");
  EXPECT_EQ(ErrorFile(), Block(Trace(), 1004, "POSS_BarcodeDelAllForPLU,POS_WaitForRequestCompleted [K_19]",
                               kStorageText, {", Nr linii: 2, PLU: 2"}));
  EXPECT_EQ(ReadOut(), "\"2\",\"591\"\r\n\"3\",\"592\"\r\n");
}

}  // namespace
}  // namespace varkel
