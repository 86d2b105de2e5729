/*
 * Raises real signals in the test process to check the hold and the wait together, then puts back
 * the signal mask and the SIGPIPE handler it found.
 */
#include "platform/StopRequest.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <csignal>
#include <thread>

namespace platform {
namespace {

TEST(StopRequestTest, SignalsWaitForTheTakerAndThreadsStartWithThemBlocked) {
  sigset_t before;
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  // Starts from the default action, so the SIG_IGN found at the end must come from
  // HoldStopRequests.
  const auto old_pipe = std::signal(SIGPIPE, SIG_DFL);
  HoldStopRequests();
  bool blocked_in_thread = false;
  std::thread([&] {
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    blocked_in_thread = sigismember(&mask, SIGTERM) == 1 && sigismember(&mask, SIGINT) == 1;
  }).join();
  EXPECT_TRUE(blocked_in_thread);
  // Blocked, so they wait instead of ending the test.
  std::raise(SIGTERM);
  EXPECT_EQ(WaitForStopRequest(), "SIGTERM");
  // Raised only after SIGTERM was taken, so each wait has one raised signal to return.
  std::raise(SIGINT);
  EXPECT_EQ(WaitForStopRequest(), "SIGINT");
  // std::signal returns the handler it replaces, so this one call both checks and restores.
  EXPECT_EQ(std::signal(SIGPIPE, old_pipe), SIG_IGN);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace
}  // namespace platform
