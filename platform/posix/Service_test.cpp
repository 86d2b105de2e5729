/*
 * Runs the service calls through one lambda that turns the outcome into a bool, judged by the text
 * of the exception.
 */
#include "platform/Service.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace platform {
namespace {

// Every service call refuses, saying what runs the hub here instead.
TEST(ServiceTest, RefusesNamingSystemd) {
  // Catches std::runtime_error alone; an exception of another type leaves the lambda and fails the
  // test.
  const auto refused = [](const auto& call) {
    try {
      call();
    } catch (const std::runtime_error& e) {
      return std::string(e.what()).find("systemd") != std::string::npos;
    }
    // Reached when the call returned normally, which counts as not refusing.
    return false;
  };
  EXPECT_TRUE(refused([] { CheckServices(); }));
  EXPECT_TRUE(refused([] { InstallService(ServiceDefinition{}); }));
  EXPECT_TRUE(refused([] { UninstallService("varkel-hub", std::chrono::seconds(1)); }));
  // Stays false only if RunService throws without first running the callback.
  bool ran = false;
  EXPECT_TRUE(refused([&ran] {
    RunService("varkel-hub", std::chrono::seconds(1), [&ran] {
      ran = true;
      return 0;
    });
  }));
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace platform
