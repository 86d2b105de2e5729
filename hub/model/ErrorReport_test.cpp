#include "model/ErrorReport.h"

#include <gtest/gtest.h>

#include "format/ErrorBlock.h"
#include "format/LineEnds.h"
#include "platform/CodePage.h"

namespace varkel::hub {
namespace {

using nlohmann::json;

// Two blocks as the tool writes them: trace lines repeated, code page 852
// letters in the converted lines, the "Funkcja: " line in Windows-1250.
const char kTwoBlocks[] =
    "Host: 127.0.0.1, port: 5000\r\n"
    "Kasa: Neo\r\n"
    "2026.12.14 10:05 B\x88\xA5"
    "d nr: #1050\r\n"
    "Funkcja: POSS_PLUIns [L_2]\r\n"
    "Opis b\x88\xA9"
    "du: Numer stawki PTU spoza zakresu 0..6\r\n"
    "\r\n"
    "Szczeg\xA2\x88y: , Nr linii: 2, PLU: 2\r\n"
    "           drugi \xA5\r\n"
    "Host: 127.0.0.1, port: 5000\r\n"
    "Kasa: Neo\r\n"
    "2026.12.14 10:06 B\x88\xA5"
    "d nr: #-5\r\n"
    "Funkcja: Zapis \xB3\r\n"
    "Opis b\x88\xA9"
    "du: Inny b\x88\xA5"
    "d\r\n";

TEST(ErrorReport, BlocksBecomeJson) {
  const json blocks = ParseErrorFile(kTwoBlocks);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0], json::parse(R"({"code": 1050, "time": "2026.12.14 10:05", "site": "POSS_PLUIns [L_2]",
      "description": "Numer stawki PTU spoza zakresu 0..6", "details": [", Nr linii: 2, PLU: 2", "drugi ą"],
      "trace": ["Host: 127.0.0.1, port: 5000", "Kasa: Neo"]})"));
  EXPECT_EQ(blocks[1]["code"], -5);
  EXPECT_EQ(blocks[1]["site"], "Zapis ł");  // Windows-1250 in the site line
  EXPECT_EQ(blocks[1]["description"], "Inny błąd");
  EXPECT_EQ(blocks[1]["details"], json::array());
}

TEST(ErrorReport, AFileWithoutABlockIsKeptAsTrace) {
  const json blocks = ParseErrorFile("Host: 127.0.0.1, port: 5000\r\n");
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_TRUE(blocks[0]["code"].is_null());
  EXPECT_EQ(KindOf(blocks), FailureKind::kToolFailed);
  EXPECT_EQ(KindOf(ParseErrorFile("")), FailureKind::kToolFailed);
}

TEST(ErrorReport, TheKindOfFailureFollowsTheCode) {
  struct Case {
    long code;
    const char* details;
    FailureKind kind;
  };
  const Case cases[] = {
      {1050, "", FailureKind::kRefused},
      {9000005, "Linia: 1, brak numeru PLU", FailureKind::kBadRequest},
      {9000009, "EConvertError: 'x' is not a valid integer value", FailureKind::kBadRequest},
      {9000009, "EFOpenError: Cannot open file", FailureKind::kToolFailed},
      {9000007, "", FailureKind::kUnreachable},
      {40, "", FailureKind::kUnreachable},
      {65539, "", FailureKind::kNoAnswer},
      {3, "", FailureKind::kNoAnswer},
      {9000002, "", FailureKind::kSettings},
  };
  for (const Case& c : cases) {
    json block = {{"code", c.code}, {"site", "x"}, {"details", json::array()}};
    if (*c.details) block["details"].push_back(c.details);
    EXPECT_EQ(KindOf(json::array({block})), c.kind) << c.code;
  }
}

// The tool writes its blocks with format/ErrorBlock.h: every block it can
// write, for every program code and a device code, with and without
// details, comes back with its code, site, description and details in UTF-8,
// and each program code's first block tells its kind.
TEST(ErrorReport, ReadsBackEveryBlockTheToolCanWrite) {
  std::vector<int32_t> codes = {1050, 3};
  for (int32_t code = kFirstProgramCode; code <= kLastProgramCode; ++code) codes.push_back(code);
  // "Linia: 2, zażółć" and "drugi ą", Windows-1250 as the tool holds them.
  const std::string details[] = {"", "Linia: 2, za\xBF\xF3\xB3\xE6;drugi \xB9"};
  for (const std::string& detail : details) {
    std::vector<std::string> lines;
    for (const int32_t code : codes) {
      lines.push_back("Kasa: Neo");
      const std::vector<std::string> block =
          ErrorBlockLines("2026.12.14 10:05", code, "Zapis [K_9]", ProgramCodeText(code), detail);
      lines.insert(lines.end(), block.begin(), block.end());
    }
    const json blocks = ParseErrorFile(JoinCrLf(lines));
    ASSERT_EQ(blocks.size(), codes.size());
    for (size_t i = 0; i < codes.size(); ++i) {
      SCOPED_TRACE(codes[i]);
      EXPECT_EQ(blocks[i]["code"], codes[i]);
      EXPECT_EQ(blocks[i]["time"], "2026.12.14 10:05");
      EXPECT_EQ(blocks[i]["site"], "Zapis [K_9]");
      EXPECT_EQ(blocks[i]["description"], platform::AnsiToUtf8(ProgramCodeText(codes[i])));
      EXPECT_EQ(blocks[i]["details"], detail.empty() ? json::array() : json::array({"Linia: 2, zażółć", "drugi ą"}));
      EXPECT_EQ(blocks[i]["trace"], json::array({"Kasa: Neo"}));
    }
  }
  // The program's own codes, by name, lead to their kinds.
  const auto kind = [](int32_t code) {
    return KindOf(ParseErrorFile(JoinCrLf(ErrorBlockLines("2026.12.14 10:05", code, "f", "d", ""))));
  };
  EXPECT_EQ(kind(kBadPortSpeed), FailureKind::kSettings);
  EXPECT_EQ(kind(kBadInputLine), FailureKind::kBadRequest);
  EXPECT_EQ(kind(kNoInputFile), FailureKind::kToolFailed);
  EXPECT_EQ(kind(kNoDeviceConnection), FailureKind::kUnreachable);
  EXPECT_EQ(kind(kOtherProgramError), FailureKind::kToolFailed);
}

}  // namespace
}  // namespace varkel::hub
