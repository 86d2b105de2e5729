#include "platform/LogPlace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/Environment.h"

namespace platform {
namespace {

// Standard error's own "device:inode", as systemd would name it.
std::string StandardErrorStream() {
  struct stat status {};
  EXPECT_EQ(::fstat(2, &status), 0);
  return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

TEST(LogPlaceTest, TheJournalOnlyWhenStandardErrorIsItsStream) {
  const std::string own = StandardErrorStream();
  const struct {
    std::string journal_stream;
    bool journal;
  } cases[] = {
      {"", false},         // not under systemd
      {own, true},         // standard error is the journal's stream
      {own + "x", false},  // not a stream's name
      {"1:2", false},      // inherited from a service, standard error sent elsewhere
      {"garbage", false},
  };
  for (const auto& c : cases) {
    SetEnvironmentValue("JOURNAL_STREAM", c.journal_stream);
    const LogPlace place = ServiceLogPlace();
    EXPECT_TRUE(place.standard_error) << c.journal_stream;
    EXPECT_FALSE(place.file) << c.journal_stream;
    EXPECT_EQ(place.journal, c.journal) << c.journal_stream;
  }
  SetEnvironmentValue("JOURNAL_STREAM", "");
}

}  // namespace
}  // namespace platform
