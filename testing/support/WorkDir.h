// Test fixtures shared by the tool's tests. WorkDirTest gives each test a
// fresh working directory holding the project's posnet_pl.lng and moves the
// process into it for the test's time. ErrorFileTest adds the run's TError
// with a fixed clock, so that error files can be compared byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "error/Error.h"

namespace varkel::testkit {

class WorkDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  bool Exists(const std::string& name) const;
  std::string ReadFile(const std::string& name) const;
  void WriteFile(const std::string& name, std::string_view bytes) const;

  std::filesystem::path dir_;

 private:
  std::filesystem::path previous_;
};

// The fixed time of every heading line in tests, and its text.
std::time_t FixedTime();
constexpr char kFixedStamp[] = "2026.12.14 10:05";

class ErrorFileTest : public WorkDirTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the error file (TError::Destroy) and returns its bytes; empty
  // when no file exists.
  std::string SavedErrorFile();

  // Drops the error file object and starts a fresh one with the fixed clock,
  // for the next case of a table of runs.
  void NewRun();

  std::unique_ptr<TError> blad_;
};

// Expected error-file text, built independently of the code under test:
// `utf8` converted to code page 852 (for the lines the file converts) or to
// Windows-1250 (for the "Funkcja: " line), each line followed by CR LF.
std::string Cp852Line(std::string_view utf8);
std::string Cp1250Line(std::string_view utf8);

// An error file written with the real clock, with the date and time of each
// heading line replaced by kFixedStamp, so that it compares with Block(...).
std::string WithFixedStamps(std::string file);

// One error block after `trace` lines: heading with kFixedStamp, "Funkcja: ",
// "Opis błędu: " and, when `details` has pieces, the details lines.
std::string Block(const std::vector<std::string>& trace, long code, std::string_view funkcja, std::string_view opis,
                  const std::vector<std::string>& details = {});

}  // namespace varkel::testkit
