#include "error/Error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "format/ErrorBlock.h"
#include "format/ErrorFileReader.h"
#include "format/PolishLetters.h"
#include "format/SplitText.h"
#include "platform/CodePage.h"
#include "support/Encode.h"
#include "support/SmallDisk.h"
#include "support/SpecialFile.h"
#include "support/SystemText.h"
#include "support/WorkDir.h"
#include "tools/Exceptions.h"

namespace varkel {

using platform::Ansi;

namespace {

using testkit::Block;
using testkit::Cp1250Line;

class TErrorTest : public testkit::ErrorFileTest {
 protected:
  // Replaces posnet_pl.lng and starts the run's error object anew.
  void UseDescriptions(std::string_view bytes) {
    blad_.reset();
    WriteFile("posnet_pl.lng", bytes);
    blad_ = std::make_unique<TError>("ERROR.PSN");
    blad_->SetClock(testkit::FixedTime);
  }
};

// An old file is never deleted ahead of what takes its place: it stays
// until the note of an unfinished run or the run's end replaces it, so
// that there is no moment without a file that tells of a failure.
TEST_F(TErrorTest, OnlyTraceLinesLeaveNoFileAndAnOldOneStaysUntilTheEnd) {
  blad_.reset();
  WriteFile("ERROR.PSN", "old");
  blad_ = std::make_unique<TError>("ERROR.PSN");
  EXPECT_EQ(ReadFile("ERROR.PSN"), "old");
  blad_->addline("Port: 1, szybkosc: 9600");
  EXPECT_EQ(SavedErrorFile(), "");
}

// The file that says a run has not finished is there at once, whole, and
// goes when the run ends: replaced by the run's own errors, or removed.
TEST_F(TErrorTest, AnUnfinishedRunsFileIsReplacedOrRemovedAtTheEnd) {
  for (const bool with_error : {false, true}) {
    NewRun();
    WriteFile("ERROR.PSN", "old");
    const std::string unfinished = Block({}, 9000009, "Varkel [P_6]", "Inny błąd", {"program nie zakończył pracy"});
    EXPECT_EQ(blad_->UnfinishedFile("Varkel [P_6]", Ansi("program nie zakończył pracy")), unfinished);
    ASSERT_TRUE(blad_->MarkUnfinished("Varkel [P_6]", Ansi("program nie zakończył pracy")));
    EXPECT_EQ(ReadFile("ERROR.PSN"), unfinished);
    blad_->addline("Port: 1, szybkosc: 9600");
    if (with_error) blad_->adderr(9000002, "Varkel [P_4]", "");
    EXPECT_EQ(SavedErrorFile(), with_error ? Block({"Port: 1, szybkosc: 9600"}, 9000002, "Varkel [P_4]",
                                                   "Nieprawidłowa ilość przekazanych parmetrów")
                                           : "");
  }
}

// A note that cannot be removed at the end of a run that went well would
// read as a failure: Destroy says why, so that the console can.
TEST_F(TErrorTest, ANoteThatCannotBeRemovedAtTheEndIsAnError) {
  blad_.reset();
  testkit::SmallDisk disk(Path("maly"), 64 * 1024);
  if (!disk.Unavailable().empty()) GTEST_SKIP() << disk.Unavailable();
  TError blad(Path("maly/ERROR.PSN"));
  ASSERT_TRUE(blad.MarkUnfinished("Varkel [P_6]", "x"));
  ASSERT_TRUE(disk.ReadOnly(true));
  try {
    blad.Destroy();
    ADD_FAILURE();
  } catch (const EInOutError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot delete file \"" + Path("maly/ERROR.PSN") + "\". " + std::strerror(EROFS));
  }
  EXPECT_TRUE(Exists("maly/ERROR.PSN"));
}

// Only a regular file or a symbolic link is ours to delete; anything else
// stays, and the object says why.
TEST_F(TErrorTest, AnOldFileThatIsNoRegularFileStaysAndIsNotMarked) {
  blad_.reset();
  if (!testkit::MakeSpecialFile(testkit::SpecialFileKind::kFifo, Path("ERROR.PSN"))) GTEST_SKIP() << "no FIFO here";
  blad_ = std::make_unique<TError>("ERROR.PSN");
  EXPECT_EQ(blad_->OldFileStays(), "Not a regular file");
  EXPECT_FALSE(blad_->MarkUnfinished("Varkel [P_6]", "x"));
  EXPECT_EQ(std::filesystem::symlink_status(Path("ERROR.PSN")).type(), std::filesystem::file_type::fifo);

  // A symbolic link is replaced by the note, and removed at the end; what
  // it points to is not touched.
  for (const bool marked : {false, true}) {
    blad_.reset();
    std::filesystem::remove(Path("ERROR.PSN"));
    WriteFile("stary.txt", "not ours");
    std::filesystem::create_symlink("stary.txt", Path("ERROR.PSN"));
    blad_ = std::make_unique<TError>("ERROR.PSN");
    EXPECT_EQ(blad_->OldFileStays(), "");
    if (marked) {
      ASSERT_TRUE(blad_->MarkUnfinished("Varkel [P_6]", "x"));
      EXPECT_EQ(std::filesystem::symlink_status(Path("ERROR.PSN")).type(), std::filesystem::file_type::regular);
    }
    EXPECT_EQ(SavedErrorFile(), "");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Path("ERROR.PSN"))));
    EXPECT_EQ(ReadFile("stary.txt"), "not ours");
  }
}

TEST_F(TErrorTest, ProgramCodeBlockIsByteExact) {
  blad_->adderr(9000002, "Varkel [P_4]", "");
  const std::string expected = Block({}, 9000002, "Varkel [P_4]", "Nieprawidłowa ilość przekazanych parmetrów");
  EXPECT_EQ(SavedErrorFile(), expected);
  // ł in "Błąd" is 0x88 and ą 0xA5 in code page 852.
  EXPECT_NE(expected.find("B\x88\xA5"
                          "d nr: #9000002"),
            std::string::npos);
}

TEST_F(TErrorTest, EveryBlockRepeatsTheTraceLinesRecordedSoFar) {
  blad_->addline("Port: 1, szybkosc: 9600");
  blad_->addline("Kasa: Neo XL");
  blad_->adderr(9000003, "OtworzPort [K_1]", "a;b");
  blad_->adderr(9000004, "OtworzPort [K_2]", "");
  const std::vector<std::string> trace = {"Port: 1, szybkosc: 9600", "Kasa: Neo XL"};
  EXPECT_EQ(SavedErrorFile(), Block(trace, 9000003, "OtworzPort [K_1]", "Niepoprawny numer portu", {"a", "b"}) +
                                  Block(trace, 9000004, "OtworzPort [K_2]", "Niepoprawna prędkość portu"));
}

TEST_F(TErrorTest, DetailsSplitAtSemicolons) {
  blad_->adderr(9000005, "X", "a;");
  blad_->adderr(9000005, "X", ";b");
  blad_->adderr(9000005, "X", Ansi("ł;;ó"));
  const char* opis = "Błąd odczytu danych wejsciowych z pliku";
  EXPECT_EQ(SavedErrorFile(), Block({}, 9000005, "X", opis, {"a"}) + Block({}, 9000005, "X", opis, {"", "b"}) +
                                  Block({}, 9000005, "X", opis, {"ł", "", "ó"}));
}

TEST_F(TErrorTest, FunkcjaLineKeepsWindows1250Letters) {
  blad_->adderr(9000001, Ansi("Błąd [ł]"), "");
  const std::string file = SavedErrorFile();
  EXPECT_NE(file.find(Cp1250Line("Funkcja: Błąd [ł]")), std::string::npos);
  EXPECT_NE(file.find("Funkcja: B\xB3\xB9"
                      "d [\xB3]\r\n"),
            std::string::npos);
}

TEST_F(TErrorTest, ProgramCodesAboveTheTableAreInnyBlad) {
  blad_->adderr(9000009, "Varkel [P_5]", "");
  blad_->adderr(2147483647, "X", "");
  blad_->adderr(-5, "X", "");
  EXPECT_EQ(SavedErrorFile(), Block({}, 9000009, "Varkel [P_5]", "Inny błąd") +
                                  Block({}, 2147483647, "X", "Inny błąd") + Block({}, -5, "X", "Inny błąd"));
}

TEST_F(TErrorTest, DeviceCodesAreLookedUpInPosnetPlLng) {
  UseDescriptions(
      "# komentarz z odst\xEApem\r\n"  // not a number before its blank: skipped
      "nocode\r\n"
      "007 WORD   Opis  siedem  \n"
      "8 ONEWORD\r"
      "8 WORD drugi opis osiem\r\n"
      " 9 WORD opis z blankiem na pocz\xB9tku\r\n"
      "8999999 X granica\r\n"
      "10\tTAB opis z tabulatorem\r\n"
      "11 W \xB3\xF3"
      "d\x9F\r\n");
  blad_->adderr(7, "A", "");
  blad_->adderr(8, "B", "");
  blad_->adderr(8999999, "C", "");
  blad_->adderr(12345, "D", "");
  blad_->adderr(11, "E", "");
  blad_->adderr(9, "F", "");
  EXPECT_EQ(SavedErrorFile(), Block({}, 7, "A", "Opis  siedem") +
                                  Block({}, 8, "B", "Inny błąd") +  // the first line of a code wins
                                  Block({}, 8999999, "C", "granica") + Block({}, 12345, "D", "Inny błąd") +
                                  Block({}, 11, "E", "łódź") + Block({}, 9, "F", "Inny błąd"));
}

TEST_F(TErrorTest, UnicodePosnetPlLngIsDecoded) {
  UseDescriptions(
      "\xEF\xBB\xBF"
      "5 W Zażółć\r\n");
  blad_->adderr(5, "A", "");
  EXPECT_EQ(SavedErrorFile(), Block({}, 5, "A", "Zażółć"));
}

// A message file that is missing, or a directory, fails construction with
// EFOpenError before anything is changed: the old error file is still there.
TEST_F(TErrorTest, AMessageFileThatCannotBeOpenedFailsConstruction) {
  blad_.reset();
  std::filesystem::remove(Path("posnet_pl.lng"));
  WriteFile("ERROR.PSN", "old");
  for (const bool directory : {false, true}) {
    if (directory) std::filesystem::create_directory(Path("posnet_pl.lng"));
    try {
      TError blad("ERROR.PSN");
      ADD_FAILURE();
    } catch (const EFOpenError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + Path("posnet_pl.lng") + "\". " +
                                           (directory ? testkit::DirectoryText() : testkit::NoSuchFileText()));
    }
    EXPECT_EQ(ReadFile("ERROR.PSN"), "old");
  }
}

// The hub takes the tool's error file apart with format/ErrorFileReader.h:
// every block this object writes, for every program code and a device code,
// with and without details, reads back with its code, site, description and
// details, and the trace lines before it.
TEST_F(TErrorTest, EveryBlockItWritesReadsBack) {
  std::vector<int32_t> codes = {5, 3};
  for (int32_t code = kFirstProgramCode; code <= kLastProgramCode; ++code) codes.push_back(code);
  const std::string details[] = {"", Ansi("Linia: 2, brak numeru PLU;zażółć"), ";"};
  UseDescriptions(
      "\xEF\xBB\xBF"
      "5 W Zażółć\r\n");
  for (size_t i = 0; i < codes.size(); ++i) {
    blad_->addline("Kasa: Neo " + std::to_string(i));
    blad_->adderr(codes[i], "Funkcja [K_" + std::to_string(i) + "]", details[i % 3]);
  }
  const std::vector<ReadErrorBlock> read = ReadErrorFile(SavedErrorFile());
  ASSERT_EQ(read.size(), codes.size());
  for (size_t i = 0; i < codes.size(); ++i) {
    SCOPED_TRACE(codes[i]);
    EXPECT_EQ(read[i].code, codes[i]);
    EXPECT_EQ(read[i].time, testkit::kFixedStamp);
    EXPECT_EQ(read[i].site, "Funkcja [K_" + std::to_string(i) + "]");
    const std::string opis = codes[i] == 5   ? "Zażółć"
                             : codes[i] == 3 ? "Inny błąd"
                                             : platform::AnsiToUtf8(ProgramCodeText(codes[i]));
    EXPECT_EQ(read[i].description, testkit::EncodeUtf8(opis, testkit::TestCodePage::kCp852));
    std::vector<std::string> pieces;
    for (const std::string& piece : SplitText(";", details[i % 3])) {
      pieces.push_back(ConvertPolishChars(piece, kCp1250, kCp852));
    }
    EXPECT_EQ(read[i].details, pieces);
    // Every trace line recorded so far stands before each block.
    EXPECT_EQ(read[i].trace.size(), i + 1);
  }
}

}  // namespace
}  // namespace varkel
