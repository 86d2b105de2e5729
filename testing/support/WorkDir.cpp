/*
 * Moves the process into a new temporary directory for one test and back afterwards, and builds
 * the bytes an error file should hold. Set-up goes from directory to error file object and
 * tear-down the other way, since that object is given a relative file name. The current directory
 * belongs to the whole process, so tests on these fixtures cannot overlap within one.
 */
#include "support/WorkDir.h"

#include <fstream>
#include <iterator>
#include <random>

#include "support/Encode.h"

namespace varkel::testkit {

void WorkDirTest::SetUp() {
  previous_ = std::filesystem::current_path();
  std::random_device rd;
  dir_ = std::filesystem::temp_directory_path() / ("varkel-test-" + std::to_string(rd()) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(dir_);
  std::filesystem::copy_file(std::filesystem::path(VARKEL_SOURCE_DIR) / "data" / "posnet_pl.lng",
                             dir_ / "posnet_pl.lng");
  std::filesystem::current_path(dir_);
}

void WorkDirTest::TearDown() {
  // Leaves the directory before deleting it: Windows will not remove one that is a process's
  // current directory.
  std::filesystem::current_path(previous_);
  std::error_code ec;
  // With an error code, a failed removal does not throw; the directory just stays behind.
  std::filesystem::remove_all(dir_, ec);
}

bool WorkDirTest::Exists(const std::string& name) const { return std::filesystem::exists(dir_ / name); }

std::string WorkDirTest::ReadFile(const std::string& name) const {
  std::ifstream in(dir_ / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WorkDirTest::WriteFile(const std::string& name, std::string_view bytes) const {
  std::ofstream out(dir_ / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::time_t FixedTime() {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 14;
  t.tm_hour = 10;
  t.tm_min = 5;
  // Lets mktime work out daylight saving, so the local time reads 10:05 in whatever zone the test
  // runs. Months count from 0: 11 is the December of kFixedStamp.
  t.tm_isdst = -1;
  return std::mktime(&t);
}

void ErrorFileTest::SetUp() {
  WorkDirTest::SetUp();
  NewRun();
}

void ErrorFileTest::NewRun() {
  blad_.reset();  // only one error file object may be current
  blad_ = std::make_unique<TError>("ERROR.PSN");
  blad_->SetClock(FixedTime);
}

void ErrorFileTest::TearDown() {
  blad_.reset();
  WorkDirTest::TearDown();
}

std::string ErrorFileTest::SavedErrorFile() {
  // The write comes first; the file is looked for only afterwards.
  blad_->Destroy();
  return Exists("ERROR.PSN") ? ReadFile("ERROR.PSN") : std::string();
}

std::string Cp852Line(std::string_view utf8) { return EncodeUtf8(utf8, TestCodePage::kCp852) + "\r\n"; }
std::string Cp1250Line(std::string_view utf8) { return EncodeUtf8(utf8, TestCodePage::kCp1250) + "\r\n"; }

std::string WithFixedStamps(std::string file) {
  // Searched for as encoded bytes, because the UTF-8 literal's two-byte letters would not match a
  // CP852 file.
  const std::string marker = EncodeUtf8(" Błąd nr: #", TestCodePage::kCp852);
  const size_t stamp = sizeof kFixedStamp - 1;
  for (size_t at = file.find(marker); at != std::string::npos; at = file.find(marker, at + 1)) {
    // The stamp is the 16 bytes before the marker: a marker at 40 has bytes 24 to 39 replaced.
    // Equal lengths keep later positions valid, and a marker with fewer bytes before it is left
    // alone.
    if (at >= stamp) file.replace(at - stamp, stamp, kFixedStamp);
  }
  return file;
}

std::string Block(const std::vector<std::string>& trace, long code, std::string_view funkcja, std::string_view opis,
                  const std::vector<std::string>& details) {
  std::string out;
  for (const auto& line : trace) out += Cp852Line(line);
  out += Cp852Line(std::string(kFixedStamp) + " Błąd nr: #" + std::to_string(code));
  out += Cp1250Line("Funkcja: " + std::string(funkcja));
  out += Cp852Line("Opis błędu: " + std::string(opis));
  if (!details.empty()) {
    out += "\r\n";
    for (size_t i = 0; i < details.size(); ++i) {
      // Later details are indented by the label's width, 11 characters, to line up under the
      // first.
      out += Cp852Line((i == 0 ? "Szczegóły: " : "           ") + details[i]);
    }
  }
  return out;
}

}  // namespace varkel::testkit
