// What the hub's crash campaigns share: the seed of their choices, one
// failure for a list of problems, and this process made the reaper of the
// runs a killed hub leaves behind.
#pragma once

#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace varkel::testkit {

// VARKEL_CAMPAIGN_SEED=<n> plays a failed campaign's choices again.
inline unsigned CampaignSeed(unsigned otherwise) {
  const char* given = std::getenv("VARKEL_CAMPAIGN_SEED");
  return given != nullptr ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : otherwise;
}

// One failure for a list of problems: how many, and the first few.
inline void Report(const std::string& what, const std::vector<std::string>& problems, size_t shown = 5) {
  if (problems.empty()) return;
  std::string text = what + ": " + std::to_string(problems.size());
  for (size_t i = 0; i < problems.size() && i < shown; ++i) text += "\n  " + problems[i];
  ADD_FAILURE() << text;
}

// While a campaign runs, the runs of the tool a killed hub leaves come to
// this process to be reaped.
struct Subreaper {
  Subreaper() { EXPECT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
  ~Subreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
  Subreaper(const Subreaper&) = delete;
  Subreaper& operator=(const Subreaper&) = delete;
};

}  // namespace varkel::testkit
