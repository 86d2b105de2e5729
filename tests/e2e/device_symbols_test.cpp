// The shared libraries export exactly the functions of their C headers, and
// the tool finds them by soname through RUNPATH, so that another pair first
// on LD_LIBRARY_PATH replaces ours.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "support/Emulator.h"

namespace varkel::testkit {
namespace {

// Compares the functions declared in the C headers with the symbols the built libraries export,
// and reads the dynamic sections of the tool and the libraries. DeclaredIn takes names from the
// header text and Exported from the output of nm; both give sets, so one comparison finds missing
// and surplus functions alike. The libraries and the tool have to be built before these tests run.
std::set<std::string> DeclaredIn(const std::string& header) {
  std::ifstream in(std::string(VARKEL_SOURCE_DIR) + "/abi/" + header);
  std::stringstream text;
  text << in.rdbuf();
  const std::string source = text.str();
  // Captures the name between a macro ending in _API and the opening bracket, such as
  // POS_GetError, POSS_PLUDel or POSG_PLURead. Excluding semicolons and brackets keeps a match
  // inside one declaration.
  const std::regex declaration(R"(_API [^;(]*\b(POS[SG]?_\w+)\()");
  std::set<std::string> names;
  for (auto it = std::sregex_iterator(source.begin(), source.end(), declaration); it != std::sregex_iterator(); ++it) {
    names.insert((*it)[1]);
  }
  return names;
}

std::set<std::string> Exported(const std::string& library) {
  const ProgramResult nm =
      RunProgram("/usr/bin/nm", {"-D", "--defined-only", std::string(VARKEL_BINARY_DIR) + "/lib/" + library});
  EXPECT_EQ(nm.exit_code, 0) << nm.err;
  std::set<std::string> names;
  std::istringstream lines(nm.out);
  // nm prints three words for a defined symbol, so reading in threes stays in step with its lines.
  std::string address, type, name;
  while (lines >> address >> type >> name) names.insert(name);
  return names;
}

TEST(DeviceSymbolsTest, EachLibraryExportsExactlyItsHeader) {
  const std::set<std::string> posnet = DeclaredIn("posnet.h");
  const std::set<std::string> hlapi = DeclaredIn("hlapi.h");
  // Two empty sets would be equal as well, so the counts catch a pattern that finds nothing. They
  // change whenever a header gains or loses a function.
  EXPECT_EQ(posnet.size(), 9u);
  EXPECT_EQ(hlapi.size(), 19u);
  EXPECT_EQ(Exported("libposnet.so"), posnet);
  EXPECT_EQ(Exported("libhlapi.so"), hlapi);
}

TEST(DeviceSymbolsTest, TheToolNeedsBothBySonameThroughRunpath) {
  const ProgramResult readelf = RunProgram("/usr/bin/readelf", {"-d", std::string(VARKEL_BINARY_DIR) + "/bin/varkel"});
  ASSERT_EQ(readelf.exit_code, 0) << readelf.err;
  EXPECT_NE(readelf.out.find("Shared library: [libposnet.so]"), std::string::npos);
  EXPECT_NE(readelf.out.find("Shared library: [libhlapi.so]"), std::string::npos);
  EXPECT_NE(readelf.out.find("(RUNPATH)"), std::string::npos);
  // The loader searches an RPATH before LD_LIBRARY_PATH but a RUNPATH after it, so with an RPATH
  // another pair could not take over.
  EXPECT_EQ(readelf.out.find("(RPATH)"), std::string::npos);
  for (const char* library : {"libposnet.so", "libhlapi.so"}) {
    const ProgramResult own =
        RunProgram("/usr/bin/readelf", {"-d", std::string(VARKEL_BINARY_DIR) + "/lib/" + library});
    EXPECT_NE(own.out.find(std::string("Library soname: [") + library + "]"), std::string::npos) << library;
  }
}

}  // namespace
}  // namespace varkel::testkit
