#include "tools/TextFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "support/SpecialFile.h"
#include "support/SystemText.h"
#include "support/WorkDir.h"
#include "tools/Exceptions.h"

namespace varkel {
namespace {

using V = std::vector<std::string>;

TEST(DecodeToAnsi, ByteOrderMarksSelectUnicode) {
  // "Łódź €" then a character Windows-1250 lacks (U+263A).
  EXPECT_EQ(DecodeToAnsi("\xEF\xBB\xBF\xC5\x81\xC3\xB3"
                         "d\xC5\xBA \xE2\x82\xAC\xE2\x98\xBA"),
            "\xA3\xF3"
            "d\x9F \x80?");
  EXPECT_EQ(DecodeToAnsi(std::string("\xFF\xFE\x41\x01\x42\x00", 6)),
            "\xA3"
            "B");  // Ł
  EXPECT_EQ(DecodeToAnsi(std::string("\xFE\xFF\x01\x41\x00\x42", 6)),
            "\xA3"
            "B");
  // Without a mark the bytes are the text, whatever they are.
  const std::string raw("\xC5\x81\x00\xFF", 4);
  EXPECT_EQ(DecodeToAnsi(raw), raw);
  // Invalid UTF-8 behind a mark becomes a question mark, not a failure.
  EXPECT_EQ(DecodeToAnsi("\xEF\xBB\xBF"
                         "a\xFF"
                         "b"),
            "a?b");
}

class TextFileTest : public testkit::WorkDirTest {};

TEST_F(TextFileTest, WritesCrLfAfterEveryLineAndLeavesNoTemporaryFile) {
  WriteLinesAtomically(Path("out.txt"), {"a", "", "\xB9"});
  EXPECT_EQ(ReadFile("out.txt"), "a\r\n\r\n\xB9\r\n");
  WriteLinesAtomically(Path("out.txt"), {"b"});
  EXPECT_EQ(ReadFile("out.txt"), "b\r\n");
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 2u);  // posnet_pl.lng and out.txt
}

TEST_F(TextFileTest, FailuresRaiseTheirExceptions) {
  EXPECT_THROW(WriteLinesAtomically(Path("no/such/dir/out.txt"), {"a"}), EFCreateError);
  try {
    ReadWholeFile("missing.txt");
    ADD_FAILURE();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + Path("missing.txt") + "\". " + testkit::NoSuchFileText());
  }
  EXPECT_FALSE(IsRegularFile(""));
  EXPECT_FALSE(IsRegularFile(dir_.string()));
  EXPECT_TRUE(IsRegularFile(Path("posnet_pl.lng")));
}

TEST_F(TextFileTest, LineReaderGivesTheLinesOfTheWholeFileReadAtOnce) {
  // Reads come in 64 KiB pieces: a CR LF may be cut between two of them.
  const std::string long_line(65535, 'x');
  const std::string cases[] = {
      "",
      "a\r\nb\r\n",
      "a\nb\nc",
      "a\rb\rc\r",
      "a\r\n\r\nb",
      "a\n\rb",
      "\r\n",
      long_line + "\r\nnext",
      long_line + "\rnext\r",
      long_line + "x\r\n" + long_line + "\n",
      "\xEF\xBB\xBF"
      "a\xC5\x82\r\nb",
      std::string("\xFF\xFE"
                  "a\0\r\0\n\0b\0",
                  10),
      "\xEF\xBB",
  };
  for (const std::string& text : cases) {
    WriteFile("in.txt", text);
    LineReader reader(Path("in.txt"));
    V lines;
    std::string line;
    while (reader.Next(line)) lines.push_back(line);
    EXPECT_EQ(lines, SplitLines(DecodeToAnsi(text))) << text.substr(0, 20);
    EXPECT_FALSE(reader.Changed());
  }
  EXPECT_THROW(LineReader(Path("missing.txt")), EFOpenError);
}

// A file rewritten in place while it is read (a calling program writing its
// next file over the one being sent): reading stops at the first piece read
// after the change, and every line given before is one of the old file.
TEST_F(TextFileTest, LineReaderStopsWhenTheFileIsWrittenMeanwhile) {
  auto file = [](const char* kind, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += std::string(kind) + " line " + std::to_string(i) + " of the file\r\n";
    return text;
  };
  const std::string old_text = file("old", 10000);
  for (const int count : {20000, 5}) {  // longer and shorter than before
    WriteFile("in.txt", old_text);
    LineReader reader(Path("in.txt"));
    V lines;
    std::string line;
    for (int i = 0; i < 10 && reader.Next(line); ++i) lines.push_back(line);
    WriteFile("in.txt", file("new", count));  // the same file, truncated and written
    while (reader.Next(line)) lines.push_back(line);
    EXPECT_TRUE(reader.Changed()) << count;
    EXPECT_LT(lines.size(), 10000u) << count;
    const V old_lines = SplitLines(old_text);
    EXPECT_EQ(lines, V(old_lines.begin(), old_lines.begin() + static_cast<std::ptrdiff_t>(lines.size()))) << count;
  }
}

// Writing replaces a symbolic link, never what it points to, and leaves a
// FIFO (nobody's file) as it is; reading one never waits for a writer.
TEST_F(TextFileTest, OnlyFilesAndLinksAreReplacedAndAFifoIsNeverWaitedOn) {
  WriteFile("cel.txt", "not ours");
  std::error_code no_links;
  std::filesystem::create_symlink("cel.txt", Path("link.txt"), no_links);
  if (no_links) GTEST_SKIP() << "no symbolic links here";
  WriteLinesAtomically(Path("link.txt"), {"a"});
  EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status(Path("link.txt"))));
  EXPECT_EQ(ReadFile("link.txt"), "a\r\n");
  EXPECT_EQ(ReadFile("cel.txt"), "not ours");

  if (!testkit::MakeSpecialFile(testkit::SpecialFileKind::kFifo, Path("fifo"))) GTEST_SKIP() << "no FIFO here";
  EXPECT_FALSE(IsRegularFile(Path("fifo")));
  try {
    WriteLinesAtomically(Path("fifo"), {"a"});
    ADD_FAILURE();
  } catch (const EFCreateError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + Path("fifo") + "\". Not a regular file");
  }
  const std::function<void()> reads[] = {[&] { ReadWholeFile(Path("fifo")); },
                                         [&] { LineReader reader(Path("fifo")); }};
  for (const auto& read : reads) {
    try {
      read();
      ADD_FAILURE();
    } catch (const EFOpenError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + Path("fifo") + "\". Not a regular file");
    }
  }
  EXPECT_EQ(std::filesystem::symlink_status(Path("fifo")).type(), std::filesystem::file_type::fifo);
}

}  // namespace
}  // namespace varkel
