/*
 * Checks the parts of TKasa that the commands share: the model name, error texts, loading and
 * saving the exchange file, the read-out protocol and the opening of a read context.
 * TKasaTestAccess forwards to the private members, so a test can fill the lists or pass its own
 * read step without a full command. Real files in a work directory stand on one side and the
 * scripted register double on the other. Most outcomes are judged by the exact text of the saved
 * error file, which depends on the model named when the TKasa was created.
 */
#include "register/Kasa.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "fakedevice/FakeDevice.h"
#include "link/ReadContext.h"
#include "platform/CodePage.h"
#include "support/Encode.h"
#include "support/SpecialFile.h"
#include "support/WorkDir.h"
#include "tools/Exceptions.h"

namespace varkel {

using platform::Ansi;

// Reaches the register object's private framing and protocols.
class TKasaTestAccess {
 public:
  explicit TKasaTestAccess(TKasa& kasa) : k_(kasa) {}
  std::string NazwaModelu() const { return k_.NazwaModelu(); }
  bool Plik2ListaPLU() { return k_.Plik2ListaPLU(); }
  bool Plik2ListaKodow() { return k_.Plik2ListaKodow(); }
  void ListaPLU2Plik() { k_.ListaPLU2Plik(); }
  void ListaKodow2Plik() { k_.ListaKodow2Plik(); }
  // Handed out by reference so that tests can plant stale lines or play the part of a read step
  // that fills the list.
  std::vector<std::string>& ListaPLU() { return k_.ListaPLU; }
  std::vector<std::string>& ListaKodow() { return k_.ListaKodow; }
  // The save step is fixed to ListaPLU2Plik, so a read callback has to put its lines into
  // ListaPLU; lines in the other list would not be written.
  void OdczytDoPliku(const std::function<bool()>& read) { k_.OdczytDoPliku(read, &TKasa::ListaPLU2Plik); }
  // The two short tags stand for the time-out and the status step, so the error file shows which
  // of them failed.
  bool OpenGoodsTotals(bool low16) {
    return OpenReadContext(k_.hGlobalDevice, ReadContext::kGoodsTotals, k_.TimeOut,
                           {"TIMEOUT [T]", "STATUS [S]", low16});
  }

 private:
  // Only a reference is kept, so the TKasa has to outlive this object.
  TKasa& k_;
};

namespace {

using namespace std::string_literals;
using testkit::Block;
using V = std::vector<std::string>;

// SetUp resets the double once per test. A test that loops over cases and needs an empty call log
// for each has to call fake::Reset itself.
class KasaTest : public testkit::ErrorFileTest {
 protected:
  void SetUp() override {
    ErrorFileTest::SetUp();
    fake::Reset();
  }
  TKasa Kasa(const std::string& plik, WaitTime timeout = WaitTime(5000)) {
    return TKasa(fake::DeviceHandle(), "neo", plik, timeout);
  }
};

// The code is compared as a whole and with case: revox gives Revo while revo gives nothing. An
// unknown code is no error here; the name is empty and the trace line ends after the colon and
// space.
TEST_F(KasaTest, TheTraceLineNamesTheModelOfAnExactCode) {
  const std::pair<const char*, const char*> cases[] = {
      {"combo", "Combo"},    {"neo", "Neo"},         {"neoej", "Neo EJ"},
      {"neoxl", "Neo XL"},   {"binhs", "Bingo HS"},  {"binhe", "Bingo HS EJ"},
      {"binxl", "Bingo XL"}, {"mobhs", "Mobile HS"}, {"revox", "Revo"},
      {"NEOXL", ""},         {"neo xl", ""},         {"", ""},
      {" neo", ""},          {"neoe", ""},           {"revo", ""}};
  for (const auto& [kod, nazwa] : cases) {
    NewRun();
    TKasa kasa(fake::DeviceHandle(), kod, "plik.txt", WaitTime(5000));
    EXPECT_EQ(TKasaTestAccess(kasa).NazwaModelu(), nazwa);
    // Any error will do here, since it is the trace line above it that matters. That line was set
    // when the TKasa was created.
    blad_->adderr(9000001, "X", "");
    EXPECT_EQ(SavedErrorFile(), Block({std::string("Kasa: ") + nazwa}, 9000001, "X", "Nieobsługiwany rozkaz")) << kod;
  }
  EXPECT_TRUE(fake::Calls().empty());  // creating the object asks the register nothing
}

TEST_F(KasaTest, OpisBleduTakesTheLibraryTextOrFallsBack) {
  fake::SetErrorString(5, Ansi("Błąd pięć"));
  // Code 6 has a text that is empty and code 7 has none; both must fall back to the same general
  // text.
  fake::SetErrorString(6, "");
  TKasa kasa = Kasa("plik.txt");
  EXPECT_EQ(kasa.OpisBledu(5), Ansi("Błąd pięć"));
  EXPECT_EQ(kasa.OpisBledu(6), Ansi("Inny błąd"));
  EXPECT_EQ(kasa.OpisBledu(7), Ansi("Inny błąd"));  // no text at all
  EXPECT_EQ(kasa.OpisBledu(-1), Ansi("Inny błąd"));
  // The code reaches the library as an unsigned 32-bit value, so -1 is logged as 4294967295.
  EXPECT_EQ(fake::CallLog(), (V{"POS_GetErrorString(5,pl)", "POS_GetErrorString(6,pl)", "POS_GetErrorString(7,pl)",
                                "POS_GetErrorString(4294967295,pl)"}));
  EXPECT_EQ(SavedErrorFile(), "");
}

TEST_F(KasaTest, AMissingInputFileIsReportedByEachLoaderUnderItsOwnTag) {
  std::filesystem::create_directory(Path("katalog"));
  // Details carry the path as 8-bit text, Polish letters included.
  for (const std::string plik : {"", "brak.txt", "katalog", "brak_ł.txt"}) {
    // The loop takes an empty path, an absent name, a directory and a name with a letter outside
    // ASCII. All four count as a missing input file.
    const std::string argument = testkit::AsArgument(plik);
    for (const bool kody : {false, true}) {
      NewRun();
      TKasa kasa = Kasa(argument);
      TKasaTestAccess k(kasa);
      // Planting old entries in both lists shows that a failed load still empties its own list, so
      // lines from an earlier load cannot be taken for new input.
      k.ListaPLU() = {"stale"};
      k.ListaKodow() = {"stale"};
      EXPECT_FALSE(kody ? k.Plik2ListaKodow() : k.Plik2ListaPLU());
      EXPECT_TRUE((kody ? k.ListaKodow() : k.ListaPLU()).empty());
      EXPECT_EQ((kody ? k.ListaPLU() : k.ListaKodow()), V{"stale"});  // the other list is not touched
      EXPECT_EQ(SavedErrorFile(),
                Block({"Kasa: Neo"}, 9000006, kody ? "Plik2ListaKodow [K_16]" : "Plik2ListaPLU [K_13]",
                      "Brak pliku wejsciowego", {"Plik: " + plik}))
          << plik << kody;
    }
  }
}

TEST_F(KasaTest, LoadingDecodesByTheByteOrderMarkThenSplitsEveryLineEnd) {
  // CR LF, a lone LF and a lone CR each end one line. A line end at the very end of the file adds
  // no further entry, but blank lines before it are kept: a, CR LF, CR LF, b, LF, LF gives four
  // entries.
  struct Case {
    // Some literals below are split after a hex escape because the escape takes every hex digit
    // that follows; without the split, the d after \xF3 would become part of the number. The s
    // suffix keeps zero bytes that would otherwise end the string.
    std::string bytes;
    V lines;
  };
  // The UTF-16 case traced: after the mark FF FE, 41 01 is U+0141 and becomes the byte A3, 0A 01
  // is U+010A, which has no 8-bit form and becomes a question mark, 0D 00 0A 00 ends the line, and
  // 62 00 is b. Splitting the raw bytes first would have cut U+010A in half.
  const Case cases[] = {
      {"", {}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\nc", {"a", "b", "c"}},
      {"a\rb\rc\r", {"a", "b", "c"}},
      {"a\r\n\r\nb\n\n", {"a", "", "b", ""}},
      {"\r\n", {""}},
      // Without a mark every byte reaches the parser as it is.
      {"\"\xA3\xF3"
       "d\x9F\",\x00\xFF\xEF\xBB\xBF\r\n"s,
       {"\"\xA3\xF3"
        "d\x9F\",\x00\xFF\xEF\xBB\xBF"s}},
      {"\xEF\xBB\xBF", {}},
      {"\xEF\xBB\xBF\xC5\x81\xC3\xB3"
       "d\xC5\xBA\r\n\xE2\x98\xBA",
       {"\xA3\xF3"
        "d\x9F",
        "?"}},
      // U+010A holds a line-feed byte: lines are split after decoding.
      {"\xFF\xFE\x41\x01\x0A\x01\x0D\x00\x0A\x00\x62\x00"s, {"\xA3?", "b"}},
      {"\xFE\xFF\x01\x41\x01\x0A\x00\x0D\x00\x62"s, {"\xA3?", "b"}},
      // A UTF-8 mark is looked for first; FF FE after it is just text.
      {"\xEF\xBB\xBF\xFF\xFE"
       "a",
       {"??a"}},
  };
  for (const Case& c : cases) {
    WriteFile("plik.txt", c.bytes);
    TKasa kasa = Kasa("plik.txt");
    TKasaTestAccess k(kasa);
    EXPECT_TRUE(k.Plik2ListaPLU());
    EXPECT_EQ(k.ListaPLU(), c.lines) << ::testing::PrintToString(c.bytes);
    // Both loaders read the same path and must decode it alike; they differ only in the list they
    // fill and the tag they report.
    EXPECT_TRUE(k.Plik2ListaKodow());
    EXPECT_EQ(k.ListaKodow(), c.lines);
  }
  EXPECT_EQ(SavedErrorFile(), "");
}

TEST_F(KasaTest, LoadingEmptiesTheListFirst) {
  WriteFile("plik.txt", "x\r\n");
  TKasa kasa = Kasa("plik.txt");
  TKasaTestAccess k(kasa);
  // If loading appended instead, a second load would mix these entries with the new line.
  k.ListaPLU() = {"a", "b"};
  EXPECT_TRUE(k.Plik2ListaPLU());
  EXPECT_EQ(k.ListaPLU(), V{"x"});
}

// A path that exists but is no regular file: a FIFO without a writer, which
// would hold the run for ever, and a socket, which nobody can open.
class NotARegularFile {
 public:
  enum Kind { kFifo, kSocket };
  NotARegularFile(Kind kind, const std::string& path)
      : made(testkit::MakeSpecialFile(
            kind == kFifo ? testkit::SpecialFileKind::kFifo : testkit::SpecialFileKind::kSocket, path)) {}
  const bool made;  // false where the system has no such thing (Windows)
};

bool IsFifoOrSocket(const std::string& path) {
  // symlink_status looks at the directory entry without opening it, so asking about a FIFO cannot
  // block, and a link would be seen as a link.
  const auto type = std::filesystem::symlink_status(path).type();
  return type == std::filesystem::file_type::fifo || type == std::filesystem::file_type::socket;
}

TEST_F(KasaTest, AnInputThatIsNoRegularFileIsAMissingInputAndNeverWaited) {
  for (const auto kind : {NotARegularFile::kFifo, NotARegularFile::kSocket}) {
    for (const bool kody : {false, true}) {
      NewRun();
      // The FIFO or socket of the pass before is still there, as the last check of the loop shows,
      // and has to make room for the next one.
      std::filesystem::remove(Path("plik.txt"));
      NotARegularFile file(kind, Path("plik.txt"));
      // GTEST_SKIP returns from the whole test body, so the remaining kinds are not tried either.
      if (!file.made) GTEST_SKIP() << "no FIFO or socket here";
      TKasa kasa = Kasa("plik.txt");
      TKasaTestAccess k(kasa);
      EXPECT_FALSE(kody ? k.Plik2ListaKodow() : k.Plik2ListaPLU());
      EXPECT_EQ(SavedErrorFile(),
                Block({"Kasa: Neo"}, 9000006, kody ? "Plik2ListaKodow [K_16]" : "Plik2ListaPLU [K_13]",
                      "Brak pliku wejsciowego", {"Plik: plik.txt"}))
          << kind << kody;
      // The loader must leave the entry in place, since it only refuses to read it.
      EXPECT_TRUE(IsFifoOrSocket(Path("plik.txt")));
    }
  }
}

TEST_F(KasaTest, AReadOutLeavesADeviceAFifoOrASocketAsItIsAndSaysSo) {
  for (const auto kind : {NotARegularFile::kFifo, NotARegularFile::kSocket}) {
    NewRun();
    std::filesystem::remove(Path("plik.txt"));
    NotARegularFile file(kind, Path("plik.txt"));
    if (!file.made) GTEST_SKIP() << "no FIFO or socket here";
    TKasa kasa = Kasa("plik.txt");
    bool read = false;
    // The assignment inside the return both records that the step ran and reports success, so a
    // run of it by mistake would be noticed.
    TKasaTestAccess(kasa).OdczytDoPliku([&] { return read = true; });
    EXPECT_FALSE(read);  // nothing is asked of the register
    EXPECT_TRUE(IsFifoOrSocket(Path("plik.txt")));
    EXPECT_EQ(SavedErrorFile(), Block({"Kasa: Neo"}, 9000009, "OdczytDoPliku [K_23]", "Inny błąd",
                                      {"Plik: plik.txt", "nie jest zwykłym plikiem, pozostawiony bez zmian"}))
        << kind;
  }
}

TEST_F(KasaTest, AReadOutReplacesASymbolicLinkAndNeverWhatItPointsTo) {
  // The first target exists and the second does not, so a dangling link is covered too.
  for (const char* target : {"cel.txt", "brak.txt"}) {
    // The pass before left a regular file under this name. With it still there create_symlink
    // would fail, and the test would be skipped instead of checking the second target.
    std::filesystem::remove(Path("plik.txt"));
    WriteFile("cel.txt", "not ours\r\n");
    std::error_code no_links;
    std::filesystem::create_symlink(target, Path("plik.txt"), no_links);
    if (no_links) GTEST_SKIP() << "no symbolic links here";
    TKasa kasa = Kasa("plik.txt");
    TKasaTestAccess k(kasa);
    bool link_gone = false;
    k.OdczytDoPliku([&] {
      // Looked at inside the read step because the link has to be gone before the register is
      // asked; afterwards the new file would hide the order.
      link_gone = !std::filesystem::is_symlink(std::filesystem::symlink_status(Path("plik.txt")));
      k.ListaPLU() = {"a"};
      return true;
    });
    EXPECT_TRUE(link_gone) << target;
    EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status(Path("plik.txt"))));
    EXPECT_EQ(ReadFile("plik.txt"), "a\r\n");
    // Writing through the link would have changed this file, so its old text shows that only the
    // link itself was replaced.
    EXPECT_EQ(ReadFile("cel.txt"), "not ours\r\n");
  }
  EXPECT_EQ(SavedErrorFile(), "");
}

TEST_F(KasaTest, SavingWritesEveryEntryWithCrLfAndNothingForAnEmptyList) {
  WriteFile("plik.txt", "an older and longer file\r\nwith two lines\r\n");
  TKasa kasa = Kasa("plik.txt");
  TKasaTestAccess k(kasa);
  k.ListaPLU2Plik();  // empty: the older file stays as it was
  EXPECT_EQ(ReadFile("plik.txt"), "an older and longer file\r\nwith two lines\r\n");

  // The entries include a zero byte, an empty string and FF, which must all come out byte for
  // byte; the empty entry becomes a bare CR LF.
  k.ListaPLU() = {"\"1\",\"\xA3\xF3\x00\""s, "", "\xFF"};
  k.ListaPLU2Plik();
  EXPECT_EQ(ReadFile("plik.txt"), "\"1\",\"\xA3\xF3\x00\"\r\n\r\n\xFF\r\n"s);

  // Both lists are saved to the one exchange path, so this replaces what ListaPLU2Plik wrote just
  // before.
  k.ListaKodow() = {"kody"};
  k.ListaKodow2Plik();
  EXPECT_EQ(ReadFile("plik.txt"), "kody\r\n");

  // With the file removed, saving the empty list shows that none is created, and the directory
  // count below then has only the language file to find.
  std::filesystem::remove(Path("plik.txt"));
  k.ListaKodow().clear();
  k.ListaKodow2Plik();
  EXPECT_FALSE(Exists("plik.txt"));
  // No temporary file is left beside the exchange file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);  // posnet_pl.lng
  EXPECT_EQ(SavedErrorFile(), "");
}

TEST_F(KasaTest, ASaveThatCannotBeWrittenEndsTheRun) {
  std::filesystem::create_directory(Path("katalog"));
  // An empty path, a path that is a directory and a path whose parent directory does not exist.
  for (const char* plik : {"", "katalog", "brak/plik.txt"}) {
    TKasa kasa = Kasa(plik);
    TKasaTestAccess k(kasa);
    k.ListaPLU() = {"a"};
    // A failed save throws, whereas a missing input is reported with a false result, so callers of
    // the save need no result to check.
    EXPECT_THROW(k.ListaPLU2Plik(), Exception) << plik;
  }
  EXPECT_TRUE(std::filesystem::is_directory(Path("katalog")));
}

// The protocol of the read-outs: the old file goes first, the new one is
// written only for a read that succeeded and gave lines.
TEST_F(KasaTest, AReadOutReplacesTheExchangeFileOnlyOnSuccess) {
  struct Case {
    bool ok;
    V lines;
    // No value means that the file must not exist, which differs from a file that is empty.
    std::optional<std::string> file;  // afterwards
  };
  const Case cases[] = {
      {true, {"a", "b"}, "a\r\nb\r\n"},
      {true, {}, std::nullopt},
      {false, {"a"}, std::nullopt},
      {false, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    WriteFile("plik.txt", "old\r\n");
    TKasa kasa = Kasa("plik.txt");
    TKasaTestAccess k(kasa);
    bool old_gone = false;
    k.OdczytDoPliku([&] {
      // Recorded while the read step runs, because a check afterwards could not tell an early
      // deletion from a later overwrite.
      old_gone = !Exists("plik.txt");
      k.ListaPLU() = c.lines;
      return c.ok;
    });
    EXPECT_TRUE(old_gone);
    EXPECT_EQ(Exists("plik.txt") ? std::optional(ReadFile("plik.txt")) : std::nullopt, c.file)
        << c.ok << c.lines.size();
  }
}

TEST_F(KasaTest, AReadOutWithoutAPathDeletesNothing) {
  std::filesystem::create_directory(Path("katalog"));
  // Neither path names a file that could be deleted, yet the read step still runs. It adds no
  // lines here, since saving to these paths throws.
  for (const char* plik : {"", "katalog"}) {
    TKasa kasa = Kasa(plik);
    bool read = false;
    TKasaTestAccess(kasa).OdczytDoPliku([&] { return read = true; });
    EXPECT_TRUE(read);
  }
  EXPECT_TRUE(std::filesystem::is_directory(Path("katalog")));
  EXPECT_EQ(SavedErrorFile(), "");
}

// Opening a read context: its start result is not looked at; a time-out and
// a non-zero status report the status read at that moment (a second read
// for the status), cut to 16 bits where the caller asks.
TEST_F(KasaTest, AReadContextReportsItsStatusUnderTheFailingStep) {
  struct Case {
    // The 7 in the first case is a start result that would look like a failure, yet the open
    // succeeds because only the wait and the status decide.
    uint32_t start, wait;
    std::initializer_list<uint32_t> statuses;
    bool low16;
    V tail;  // the calls after the wait
    // A null pointer marks the case in which the context opens and no error is saved.
    const char* funkcja;
    long code;
  };
  // The codes traced: 65539 is 0x10003, so the cut to 16 bits leaves 3. In the status cases the
  // first read gives 0x10005 and the second 0x20006, so the report is 6 when cut and 0x20006 when
  // not; a 5 would mean that the first read was reported.
  const Case cases[] = {
      {7, 0, {0}, true, {"POS_GetRequestStatus(r1)"}, nullptr, 0},
      {0, 65539, {65539}, true, {"POS_GetRequestStatus(r1)"}, "TIMEOUT [T]", 3},
      {0, 65539, {65539}, false, {"POS_GetRequestStatus(r1)"}, "TIMEOUT [T]", 65539},
      {0, 0, {0x10005, 0x20006}, true, {"POS_GetRequestStatus(r1)", "POS_GetRequestStatus(r1)"}, "STATUS [S]", 6},
      {0,
       0,
       {0x10005, 0x20006},
       false,
       {"POS_GetRequestStatus(r1)", "POS_GetRequestStatus(r1)"},
       "STATUS [S]",
       0x20006},
  };
  for (const Case& c : cases) {
    NewRun();
    // NewRun alone is not relied on for the double; results and logged calls of the case before
    // would upset the comparison of the whole log.
    fake::Reset();
    fake::Returns("POSS_CntxPLUInit", {c.start});
    fake::Returns("POS_WaitForRequestCompleted", {c.wait});
    fake::Returns("POS_GetRequestStatus", c.statuses);
    // An argument of -1 reaches the wait call as 4294967295, the largest 32-bit value, as the
    // expected log shows.
    TKasa kasa = Kasa("plik.txt", WaitFromArgument(-1));
    EXPECT_EQ(TKasaTestAccess(kasa).OpenGoodsTotals(c.low16), c.funkcja == nullptr);
    // These two calls come first in every case; the tail adds one status read, or two when the
    // status itself is the failure.
    V calls{"POSS_CntxPLUInit(dev,req=0,2,2,49)", "POS_WaitForRequestCompleted(r1,4294967295)"};
    calls.insert(calls.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(fake::CallLog(), calls);
    // The time-out text belongs to the code in both its forms, 3 and 65539, while 6 and 0x20006
    // get the general text.
    EXPECT_EQ(SavedErrorFile(), c.funkcja == nullptr ? ""
                                                     : Block({"Kasa: Neo"}, c.code, c.funkcja,
                                                             c.code == 3 || c.code == 65539
                                                                 ? "Przekroczony czas oczekiwania na odpowiedź kasy"
                                                                 : "Inny błąd"));
  }
}

}  // namespace
}  // namespace varkel
