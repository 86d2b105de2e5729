// The tool opening and closing the emulated register over both links, and
// each way the opening can fail, from the command line.
#include <gtest/gtest.h>

#include <vector>

#include "support/Emulator.h"
#include "support/TcpListener.h"
#include "support/WorkDir.h"

namespace varkel {
namespace {

using testkit::Block;
using V = std::vector<std::string>;

// Makes the emulator refuse every handshake.
const V kRefuseHandshake = {"--fault", "Hello:1:refuse"};

class LinksTest : public testkit::WorkDirTest {
 protected:
  // Runs the tool in the test's directory; gives its console output.
  std::string Run(const V& args, const V& env = {}) { return testkit::RunVarkelBinary(args, dir_.string(), env); }
  std::string ErrorFile() const { return Exists("ERROR.PSN") ? testkit::WithFixedStamps(ReadFile("ERROR.PSN")) : ""; }
  std::string Db() const { return Path("register.db"); }
};

TEST_F(LinksTest, OpensAndClosesTheRegisterOverTcp) {
  testkit::EmulatorProcess emulator(Db());
  const std::string port = std::to_string(emulator.Port());
  WriteFile("ERROR.PSN", "older");
  EXPECT_EQ(Run({"neoej", "LAN", "127.0.0.1", port, "5000", "4", Path("plik.txt")}), "");
  EXPECT_EQ(ErrorFile(), Block({"Host: 127.0.0.1, port: " + port, "Kasa: Neo EJ"}, 9000001, "Varkel [P_2]",
                               "Nieobsługiwany rozkaz"));
  // A second run on the same register, the link kind in lower case.
  EXPECT_EQ(Run({"revox", "lan", "127.0.0.1", port, "5000", "0", Path("plik.txt")}), "");
  EXPECT_EQ(ErrorFile(),
            Block({"Host: 127.0.0.1, port: " + port, "Kasa: Revo"}, 9000001, "Varkel [P_2]", "Nieobsługiwany rozkaz"));
}

TEST_F(LinksTest, OpensAndClosesTheRegisterOverTheSerialLine) {
  testkit::EmulatorProcess::Options options;
  options.pty = true;
  testkit::EmulatorProcess emulator(Db(), options);
  const V env = {"VARKEL_COM7=" + emulator.PtyPath()};
  for (const char* kod : {"4", "17"}) {
    EXPECT_EQ(Run({"binhs", "COM", "7", "115200", "5000", kod, Path("plik.txt")}, env), "");
    EXPECT_EQ(ErrorFile(),
              Block({"Port: 7, szybkosc: 115200", "Kasa: Bingo HS"}, 9000001, "Varkel [P_1]", "Nieobsługiwany rozkaz"))
        << kod;
  }
}

TEST_F(LinksTest, ASerialDeviceThatDoesNotExist) {
  Run({"neo", "COM", "7", "9600", "5000", "4", Path("plik.txt")}, {"VARKEL_COM7=" + Path("no-such-tty")});
  EXPECT_EQ(ErrorFile(), Block({"Port: 7, szybkosc: 9600"}, 9000008, "OtworzPort [K_3]",
                               "Nienawiązane połączenie z urządzeniem", {"Parametry: COM7,9600,8,N,1,N"}));
}

TEST_F(LinksTest, NothingListening) {
  const std::string port = std::to_string(testkit::ClosedPort());
  const std::string where = "Host: 127.0.0.1, port: " + port;
  Run({"neo", "LAN", "127.0.0.1", port, "5000", "4", Path("plik.txt")});
  EXPECT_EQ(ErrorFile(), Block({where}, 9000007, "Polacz [K_22]", "Nieotwarte połączenie LAN", {where}));
}

// A host that never answers a connect (here a listener whose backlog is
// full) is given the run's time-out, not the system's minutes.
TEST_F(LinksTest, AConnectThatNeverCompletesEndsAtTheTimeOut) {
  testkit::UnansweredPort port;
  const std::string where = "Host: 127.0.0.1, port: " + std::to_string(port.Port());
  Run({"neo", "LAN", "127.0.0.1", std::to_string(port.Port()), "300", "3", Path("cennik.txt")});
  EXPECT_EQ(ErrorFile(), Block({where}, 9000007, "Polacz [K_22]", "Nieotwarte połączenie LAN", {where}));
}

TEST_F(LinksTest, AListenerThatIsNoRegister) {
  testkit::NotARegister server;
  const std::string where = "Host: 127.0.0.1, port: " + std::to_string(server.Port());
  Run({"neo", "LAN", "127.0.0.1", std::to_string(server.Port()), "5000", "4", Path("plik.txt")});
  EXPECT_EQ(ErrorFile(),
            Block({where}, 23, "POS_SetDeviceParam [K_23]", "Urządzenie po drugiej stronie nie jest kasą", {where}));
}

TEST_F(LinksTest, ARefusedHandshake) {
  testkit::EmulatorProcess::Options options;
  options.extra_args = kRefuseHandshake;
  testkit::EmulatorProcess emulator(Db(), options);
  const std::string where = "Host: 127.0.0.1, port: " + std::to_string(emulator.Port());
  Run({"neo", "LAN", "127.0.0.1", std::to_string(emulator.Port()), "5000", "4", Path("plik.txt")});
  EXPECT_EQ(ErrorFile(),
            Block({where}, 24, "POS_SetDeviceParam [K_23]", "Kasa odmówiła nawiązania połączenia", {where}));
}

}  // namespace
}  // namespace varkel
