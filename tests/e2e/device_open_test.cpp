// Opening and closing a device: every way an open can fail gives its own
// code through POS_GetError, and handles that are null, unknown or closed
// give codes instead of crashes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "device_helpers.h"
#include "platform/CodePage.h"
#include "wire/LibraryStatus.h"
#include "wire/StatusCodes.h"

namespace varkel::testkit {
namespace {

namespace status = wire::status;

// Drives failed opens and misused handles through the C interface and compares the code each one
// leaves behind. OpenSerial and OpenTcp run one whole cycle of create, configure, open, read the
// error and close, and return just the error, so that a test line is one setting and one expected
// code. The error has to be read before the close, since a closed handle answers kNoDevice.
// Scripted peers stand in for a register that answers wrongly or not at all. The error texts are
// compared with the status table at the end.
uint32_t OpenSerial(const std::string& settings) {
  void* device = POS_CreateDeviceHandle(POS_CONNECTION_SERIAL);
  POS_SetDeviceParam(device, POS_PARAM_SERIAL_SETTINGS, settings.c_str());
  POS_SetDeviceParam(device, POS_PARAM_0x2000A, "5");
  // A failed open still gives back a handle: POS_GetError tells the reason from it, and it has to
  // be closed like an open one.
  device = POS_OpenDevice(device);
  const uint32_t error = POS_GetError(device);
  EXPECT_EQ(POS_CloseDevice(device), 0u);
  return error;
}

uint32_t OpenTcp(const std::string& host, const std::string& port) {
  void* device = POS_CreateDeviceHandle(POS_CONNECTION_TCP);
  POS_SetDeviceParam(device, POS_PARAM_HOST, host.c_str());
  POS_SetDeviceParam(device, POS_PARAM_TCP_PORT, port.c_str());
  device = POS_OpenDevice(device);
  const uint32_t error = POS_GetError(device);
  POS_CloseDevice(device);
  return error;
}

TEST(DeviceOpenTest, TellsWhyATcpOpenFailed) {
  EXPECT_EQ(OpenTcp("127.0.0.1", std::to_string(UnusedPort())), status::kRefused);
  EXPECT_EQ(OpenTcp("no-such-host.invalid", "6666"), status::kNoHost);
  // An empty host counts as a host that cannot be found, not as a fault of the settings.
  EXPECT_EQ(OpenTcp("", "6666"), status::kNoHost);
  // Nothing at all, the two values just outside 1 to 65535, a number with a letter behind it and a
  // negative number.
  for (const char* port : {"", "0", "65536", "66x", "-1"}) {
    EXPECT_EQ(OpenTcp("127.0.0.1", port), status::kBadPort) << port;
  }
}

TEST(DeviceOpenTest, TellsWhyASerialOpenFailed) {
  EXPECT_EQ(OpenSerial("COM1,9600,8,X,1,N"), status::kBadSettings);
  EXPECT_EQ(OpenSerial(""), status::kBadSettings);
  // COM7 is looked up through VARKEL_COM7, so each setenv points the same port name at another
  // kind of file; the final 1 replaces the earlier value.
  setenv("VARKEL_COM7", "/nonexistent/varkel-line", 1);
  EXPECT_EQ(OpenSerial("COM7,9600,8,N,1,N"), status::kNoSerial);
  // A file that is no terminal is no serial line.
  setenv("VARKEL_COM7", "/dev/null", 1);
  EXPECT_EQ(OpenSerial("COM7,9600,8,N,1,N"), status::kNoSerial);
  // A terminal that cannot take the speed.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  // POSIX asks for both calls before the other side of the terminal is opened; ptsname then gives
  // its path.
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  setenv("VARKEL_COM7", ptsname(master), 1);
  // Only the speed differs from the strings above, so the refusal comes from it.
  EXPECT_EQ(OpenSerial("COM7,12345,8,N,1,N"), status::kSerialSettingsRefused);
  // The master stays open until after the open, because the path from ptsname lasts only as long
  // as it does.
  close(master);
  unsetenv("VARKEL_COM7");
}

TEST(DeviceOpenTest, RefusesOtherConnectionTypes) {
  // The type is not judged here: creating the handle works, and the code appears at the open.
  void* device = POS_CreateDeviceHandle(2);
  ASSERT_NE(device, nullptr);
  device = POS_OpenDevice(device);
  EXPECT_EQ(POS_GetError(device), status::kConnectionType);
  EXPECT_EQ(POS_CloseDevice(device), 0u);
}

// Peers that accept the connection but are no register of ours.
struct PeerCase {
  const char* name;
  std::string reply;  // sent after the library's first bytes
  uint32_t expected;
};

TEST(DeviceOpenTest, APeerThatIsNotARegisterFailsTheOpen) {
  std::string bad_crc = wire::EncodeFrame(wire::FrameKind::kHelloAck, *wire::EncodeHelloAck({1, 0, "X"}));
  // One flipped bit in the last byte keeps the length right, so the frame can be rejected only by
  // checking its contents.
  bad_crc.back() ^= 1;
  const PeerCase cases[] = {
      {"text", "HTTP/1.0 400 Bad Request\r\n\r\n", status::kNotRegister},
      {"closes at once", "", status::kNotRegister},
      {"answer instead of acknowledgement", wire::EncodeFrame(wire::FrameKind::kAnswer, std::string(9, '\0')),
       status::kNotRegister},
      {"damaged acknowledgement", bad_crc, status::kNotRegister},
      {"acknowledgement with a bad payload", wire::EncodeFrame(wire::FrameKind::kHelloAck, "x"), status::kNotRegister},
      {"other protocol version", wire::EncodeFrame(wire::FrameKind::kHelloAck, *wire::EncodeHelloAck({2, 0, "X"})),
       status::kVersion},
      {"refusal", wire::EncodeFrame(wire::FrameKind::kHelloAck, *wire::EncodeHelloAck({1, 1005, "X"})),
       status::kHandshakeRefused},
  };
  for (const PeerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The reply goes out only after a whole frame has come in; with an empty reply the script ends
    // without sending.
    ScriptedPeer peer([&](PeerConnection& connection) {
      connection.ReadFrame();
      if (!c.reply.empty()) connection.Send(c.reply);
    });
    TcpDevice device(peer.Port());
    EXPECT_EQ(device.open_error(), c.expected);
  }
}

TEST(DeviceOpenTest, APeerThatSaysNothingTimesOutTheOpen) {
  // The peer holds the connection, silent, until the open is back or for
  // five of its own time-outs, many times the open's: only the library's
  // own deadline can end the open with a time-out. Without one the peer
  // would go first, and the open would fail otherwise.
  std::atomic<bool> opened{false};
  ScriptedPeer peer([&opened](PeerConnection& connection) {
    for (int round = 0; round < 5 && !opened; ++round) connection.WaitForClose();
  });
  TcpDevice device(peer.Port());
  opened = true;
  EXPECT_EQ(device.open_error(), status::kConnectTimeout);
}

TEST(DeviceOpenTest, UnknownAndClosedHandlesGiveCodes) {
  // The address of a local variable is not null but was never handed out as a handle.
  int not_a_handle = 0;
  for (void* device : {static_cast<void*>(nullptr), static_cast<void*>(&not_a_handle)}) {
    EXPECT_EQ(POS_GetError(device), status::kNoDevice);
    EXPECT_EQ(POS_SetDeviceParam(device, POS_PARAM_HOST, "x"), status::kNoDevice);
    EXPECT_EQ(POS_CloseDevice(device), status::kNoDevice);
    void* request = nullptr;
    EXPECT_EQ(POSS_PLUDel(device, &request, 1, 1, 1, 0), status::kNoDevice);
    // The start failed, yet its request answers with the reason, kNoDevice, and not with
    // kNoRequest.
    EXPECT_EQ(POS_GetRequestStatus(request), status::kNoDevice);
    EXPECT_EQ(POS_WaitForRequestCompleted(nullptr, 10), status::kNoRequest);
    EXPECT_EQ(POS_GetRequestStatus(&not_a_handle), status::kNoRequest);
  }
  void* device = POS_CreateDeviceHandle(POS_CONNECTION_TCP);
  EXPECT_EQ(POS_CloseDevice(device), 0u);
  EXPECT_EQ(POS_CloseDevice(device), status::kNoDevice);
  EXPECT_EQ(POS_GetError(device), status::kNoDevice);
}

TEST(DeviceOpenTest, StartOnADeviceThatIsNotOpenFailsWithAHandleThatTellsWhy) {
  void* device = POS_CreateDeviceHandle(POS_CONNECTION_TCP);
  // The start fails at once but fills in the request. Waiting for it gives 0, as it is already
  // over, and the reason stands in its status.
  const Outcome o = RunRequest([&](void** request) { return POSS_PLUDel(device, request, 1, 1, 1, 0); });
  EXPECT_EQ(o.start, status::kLost);
  EXPECT_NE(o.request, nullptr);
  EXPECT_EQ(o.wait, 0u);
  EXPECT_EQ(o.status, status::kLost);
  EXPECT_EQ(POS_CloseDevice(device), 0u);
  // The device took its requests with it.
  EXPECT_EQ(POS_GetRequestStatus(o.request), status::kNoRequest);
}

TEST(DeviceErrorStringTest, DescribesEveryCodeOfTheTableInPolishOnly) {
  // With an empty table the loop would pass without checking anything.
  ASSERT_FALSE(wire::AllStatusCodes().empty());
  for (const wire::StatusCode& row : wire::AllStatusCodes()) {
    const char* text = POS_GetErrorString(row.code, "pl");
    ASSERT_NE(text, nullptr) << row.code;
    // The library gives its texts in the ANSI code page, so the table's text is converted before
    // the two are compared.
    EXPECT_EQ(std::string(text), platform::Ansi(row.description)) << row.code;
  }
  EXPECT_STREQ(POS_GetErrorString(65539, "pl"), "Przekroczony czas oczekiwania na odpowied\x9F kasy");
  EXPECT_EQ(POS_GetErrorString(65539, "en"), nullptr);
  EXPECT_EQ(POS_GetErrorString(1, "pl"), nullptr);
  EXPECT_EQ(POS_GetErrorString(9000000, "pl"), nullptr);
}

}  // namespace
}  // namespace varkel::testkit
