/*
 * Checks the merged status table, its Windows-1250 descriptions and the generated file text. The
 * rules on codes loop over the table itself, so a new row is covered without a change here. Fixed
 * codes and byte strings pin the encoding and line layout, and the last test ties the committed
 * file to the generator.
 */
#include "wire/StatusCodes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "hlapi.h"
#include "wire/LibraryStatus.h"

namespace wire {
namespace {

TEST(StatusCodesTest, CodesAreUniqueAndKeepClearOfTheValuesTheToolTellsApart) {
  std::set<uint32_t> seen;
  for (const StatusCode& row : AllStatusCodes()) {
    SCOPED_TRACE(row.code);
    EXPECT_TRUE(seen.insert(row.code).second) << "twice";
    EXPECT_LT(row.code, 9000000u);
    // 65539 is 0x10003 and leaves 3 here, which passes; 4391887 leaves 975 and passes only because
    // end_status exempts it.
    const uint32_t low = row.code & 0xFFFF;
    const bool end_status = row.code == 903 || row.code == 975 || row.code == 4391887;
    if (row.code != 0) {
      EXPECT_NE(low, 0u);
    }
    if (!end_status) {
      EXPECT_NE(low, 903u);
      EXPECT_NE(low, 975u);
    }
    EXPECT_EQ(std::string(row.word).find(' '), std::string::npos);
    EXPECT_NE(std::string(row.description), "");
  }
}

TEST(StatusCodesTest, RegisterRefusalsStayInTheirRange) {
  for (const StatusCode& row : RegisterStatusRows()) {
    EXPECT_GE(row.code, 1000u);
    EXPECT_LE(row.code, 1999u);
  }
}

TEST(StatusCodesTest, EveryCodeTheLibrariesShareHasADescription) {
  for (uint32_t code : {status::kOk, status::kTimeoutLow16, status::kNoRequest, status::kLost, status::kBadFrame,
                        HLAPI_END_903, HLAPI_END_975, POS_WAIT_TIMEOUT, HLAPI_NO_MORE_RECORDS}) {
    EXPECT_NE(DescriptionCp1250(code), nullptr) << code;
  }
  EXPECT_EQ(DescriptionCp1250(1), nullptr);
  EXPECT_EQ(FindStatus(1), nullptr);
}

TEST(StatusCodesTest, DescriptionsAreWindows1250) {
  for (const StatusCode& row : AllStatusCodes()) {
    // A question mark counts as a character lost in conversion, so no description may contain one
    // of its own.
    EXPECT_EQ(std::string(DescriptionCp1250(row.code)).find('?'), std::string::npos) << row.code;
  }
  EXPECT_STREQ(DescriptionCp1250(POS_WAIT_TIMEOUT), "Przekroczony czas oczekiwania na odpowied\x9F kasy");
}

TEST(StatusCodesTest, LngFileHasOneCrLfLinePerCode) {
  const std::string text = LngFileText();
  // The literal is split because a hex escape takes in all hex digits that follow, and the d would
  // join EA.
  EXPECT_EQ(text.find("0 OK Bez b\xB3\xEA"
                      "du\r\n"),
            text.find("\r\n") + 2);
  EXPECT_NE(text.find("\r\n65539 TIMEOUT Przekroczony"), std::string::npos);
  EXPECT_NE(text.find("\r\n4391887 NOMORE "), std::string::npos);
  size_t lines = 0;
  for (size_t pos = 0; (pos = text.find("\r\n", pos)) != std::string::npos; pos += 2) ++lines;
  // The extra line is the heading.
  EXPECT_EQ(lines, AllStatusCodes().size() + 1);
  EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
}

TEST(StatusCodesTest, CommittedLngFileIsTheGeneratedOne) {
  // Binary mode keeps CR LF as stored on Windows, so the comparison is byte for byte.
  std::ifstream in(VARKEL_SOURCE_DIR "/data/posnet_pl.lng", std::ios::binary);
  ASSERT_TRUE(in) << "data/posnet_pl.lng missing";
  std::ostringstream committed;
  committed << in.rdbuf();
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing both whole texts.
  EXPECT_TRUE(committed.str() == LngFileText())
      << "data/posnet_pl.lng is stale: rebuild it with build/bin/varkel-make-lng data/posnet_pl.lng";
}

}  // namespace
}  // namespace wire
