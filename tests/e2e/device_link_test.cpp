// The libraries against a scripted register on 127.0.0.1: what goes on the
// wire for each call, how answers reach their requests, and how a line that
// goes bad fails what waits on it.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <future>
#include <vector>

#include "device_helpers.h"
#include "wire/LibraryStatus.h"

namespace varkel::testkit {
namespace {

namespace status = wire::status;

// A start call with fixed arguments, and the decoded request the peer must see for it.
struct CallCase {
  const char* name;
  std::function<uint32_t(void*, void**)> call;
  wire::Request expected;
};

// The peer records each request and answers it with status 1234, while the test runs the calls one
// after another. Only after the device is closed are the recorded requests compared with the
// table.
TEST(DeviceLinkTest, EachStartCallSendsItsArgumentsInOneRequest) {
  const CallCase cases[] = {
      {"CntxPLUInit", [](void* d, void** r) { return POSS_CntxPLUInit(d, r, 2, 3, 49); },
       wire::CntxPLUInit{{2, 3, 49}}},
      {"CntxPackInit", [](void* d, void** r) { return POSS_CntxPackInit(d, r, 4, 5, 48); },
       wire::CntxPackInit{{4, 5, 48}}},
      {"PLUIns",
       [](void* d, void** r) {
         // The numeric arguments run from 1 to 12 so that two swapped ones would show, and the
         // byte \xB3 checks that text outside ASCII reaches the wire unchanged.
         return POSS_PLUIns(d, r, 70000, "Chleb \xB3", "590", "2.50", "0.5", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12);
       },
       wire::PLUIns{70000, "Chleb \xB3", "590", "2.50", "0.5", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"PLUDel", [](void* d, void** r) { return POSS_PLUDel(d, r, 7, 1, 2, 3); }, wire::PLUDel{{7, 1, 2, 3}}},
      {"PLURead", [](void* d, void** r) { return POSS_PLURead(d, r, 0, 1, 49); }, wire::PLURead{0, 1, 49}},
      {"PLUStatRead", [](void* d, void** r) { return POSS_PLUStatRead(d, r, 9, 8, 7); }, wire::PLUStatRead{9, 8, 7}},
      {"PackIns", [](void* d, void** r) { return POSS_PackIns(d, r, 3, "Skrzynka", "", "10.00", "0", 1, 2, 3, 4); },
       wire::PackIns{3, "Skrzynka", "", "10.00", "0", 1, 2, 3, 4}},
      {"PackDel", [](void* d, void** r) { return POSS_PackDel(d, r, 3, 1, 1, 0); }, wire::PackDel{{3, 1, 1, 0}}},
      {"PackRead", [](void* d, void** r) { return POSS_PackRead(d, r, 5, 49); }, wire::PackRead{5, 49}},
      {"PackStatRead", [](void* d, void** r) { return POSS_PackStatRead(d, r, 1, 2, 3); }, wire::PackStatRead{1, 2, 3}},
      {"BarcodeIns", [](void* d, void** r) { return POSS_BarcodeIns(d, r, 7, "1\n\n22\n", 0); },
       wire::BarcodeIns{7, "1\n\n22\n", 0}},
      {"BarcodeDel", [](void* d, void** r) { return POSS_BarcodeDel(d, r, "123", 1); }, wire::BarcodeDel{"123", 1}},
      {"BarcodeRead", [](void* d, void** r) { return POSS_BarcodeRead(d, r, 7, 1); }, wire::BarcodeRead{{7, 1}}},
      {"BarcodeDelAllForPLU", [](void* d, void** r) { return POSS_BarcodeDelAllForPLU(d, r, 8, 1); },
       wire::BarcodeDelAllForPLU{{8, 1}}},
  };
  // Declared before peer, whose destructor joins the thread that writes here.
  std::vector<wire::RequestMessage> seen;
  ScriptedPeer peer([&](PeerConnection& connection) {
    connection.AcceptHello();
    for (size_t i = 0; i < std::size(cases); ++i) {
      wire::RequestMessage request = connection.ReadRequest();
      // Recorded before the answer goes out: the answer to the last call lets the test go on to
      // read seen, and nothing may be added after that.
      seen.push_back(request);
      connection.Answer({request.id, wire::KindOf(request.body), 1234, std::nullopt});
    }
    connection.WaitForClose();
  });
  {
    // The inner scope closes the device at its end, which also ends the peer's WaitForClose.
    TcpDevice device(peer.Port());
    ASSERT_EQ(device.open_error(), 0u);
    for (const CallCase& c : cases) {
      const Outcome o = RunRequest([&](void** request) { return c.call(device.handle(), request); });
      EXPECT_EQ(o.start, 0u) << c.name;
      EXPECT_EQ(o.wait, 0u) << c.name;
      EXPECT_EQ(o.status, 1234u) << c.name;
    }
  }
  ASSERT_EQ(seen.size(), std::size(cases));
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_TRUE(seen[i].body == cases[i].expected) << cases[i].name;
    if (i > 0) {
      // Neighbouring requests need different ids, because an answer names its request by id.
      EXPECT_NE(seen[i].id, seen[i - 1].id);
    }
  }
}

// The peer holds back its first answer until it has read the second request, then sends both in
// order. The statuses differ, 0 and 1011, so a mix-up shows.
TEST(DeviceLinkTest, ALateAnswerNeverCompletesALaterRequest) {
  ScriptedPeer peer([](PeerConnection& connection) {
    connection.AcceptHello();
    const wire::RequestMessage first = connection.ReadRequest();
    const wire::RequestMessage second = connection.ReadRequest();
    // The first request's answer arrives only now, after its wait gave up.
    connection.Answer({first.id, wire::RequestKind::kPLUDel, 0, std::nullopt});
    connection.Answer({second.id, wire::RequestKind::kPLUDel, 1011, std::nullopt});
    connection.WaitForClose();
  });
  // Declared after peer, so it is destroyed first. Its close ends WaitForClose, and only then can
  // the peer's destructor join its thread.
  TcpDevice device(peer.Port());
  ASSERT_EQ(device.open_error(), 0u);
  // No answer can come within these 100 ms, since the peer first waits for a second request.
  const Outcome first = RunRequest([&](void** r) { return POSS_PLUDel(device.handle(), r, 1, 1, 1, 0); }, 100);
  EXPECT_EQ(first.wait, POS_WAIT_TIMEOUT);
  EXPECT_EQ(first.status, POS_WAIT_TIMEOUT);
  const Outcome second = RunRequest([&](void** r) { return POSS_PLUDel(device.handle(), r, 2, 1, 1, 0); });
  EXPECT_EQ(second.wait, 0u);
  // Had answers been matched by order of arrival, this would read 0, the status meant for the
  // first request.
  EXPECT_EQ(second.status, 1011u);
}

// The peer completes the handshake and then never answers. Giving up is recorded on the request
// itself, so its status turns from kPending to POS_WAIT_TIMEOUT.
TEST(DeviceLinkTest, AnUnansweredRequestIsPendingUntilItsWaitGivesUp) {
  ScriptedPeer peer([](PeerConnection& connection) {
    connection.AcceptHello();
    connection.WaitForClose();
  });
  TcpDevice device(peer.Port());
  void* request = nullptr;
  ASSERT_EQ(POSS_PLUDel(device.handle(), &request, 1, 1, 1, 0), 0u);
  EXPECT_EQ(POS_GetRequestStatus(request), status::kPending);
  EXPECT_EQ(POS_WaitForRequestCompleted(request, 20), POS_WAIT_TIMEOUT);
  EXPECT_EQ(POS_GetRequestStatus(request), POS_WAIT_TIMEOUT);
}

// What the register sends back to the one request, and what the request's
// status becomes; afterwards the line is judged still good or not.
struct LineFault {
  const char* name;
  std::function<void(PeerConnection&, const wire::RequestMessage&)> reply;
  uint32_t status;
  // Read by both sides: the peer serves a second request only when it is true, and the test
  // expects that request to succeed or to fail at its start.
  bool line_survives;
};

// Each row gets a peer and a device of its own, since most rows leave the line unusable. The first
// request meets the fault, and a second one probes whether the line still works.
TEST(DeviceLinkTest, EachBadAnswerFailsItsRequestWithItsOwnCode) {
  const LineFault cases[] = {
      {"answer of another kind",
       [](PeerConnection& c, const wire::RequestMessage& r) {
         // The id is right and only the kind is wrong, so a matching id alone must not complete
         // the request with status 0.
         c.Answer({r.id, wire::RequestKind::kPackDel, 0, std::nullopt});
       },
       status::kBadAnswer, true},
      {"answer with a malformed body",
       [](PeerConnection& c, const wire::RequestMessage& r) {
         std::string payload = *wire::EncodeAnswer({r.id, wire::RequestKind::kPLUDel, 0, std::nullopt});
         // The junk is added before framing, so the frame itself is sound and only its body fails
         // to decode. The stream stays in step, and the line survives.
         c.SendFrame(wire::FrameKind::kAnswer, payload + "junk");
       },
       status::kBadAnswer, true},
      {"damaged frame",
       [](PeerConnection& c, const wire::RequestMessage& r) {
         std::string frame = wire::EncodeFrame(
             wire::FrameKind::kAnswer, *wire::EncodeAnswer({r.id, wire::RequestKind::kPLUDel, 0, std::nullopt}));
         // One bit is flipped after framing, so the frame no longer matches what EncodeFrame
         // built. Unlike a bad body, this costs the whole line.
         frame[9] ^= 0x40;
         c.Send(frame);
       },
       status::kBadFrame, false},
      {"oversized frame", [](PeerConnection& c, const wire::RequestMessage&) { c.Send("VK\x01\x04\xFF\xFF\xFF\x7F"); },
       status::kBadFrame, false},
      {"register's last word",
       [](PeerConnection& c, const wire::RequestMessage&) {
         // The code carried in the error frame, 1006, becomes the status of the waiting request.
         c.SendFrame(wire::FrameKind::kError, *wire::EncodeErrorMessage({1006}));
       },
       1006, false},
      {"connection dropped", [](PeerConnection&, const wire::RequestMessage&) {}, status::kLost, false},
  };
  std::vector<LineFault> table(std::begin(cases), std::end(cases));
  // A last word that would read as success, or as the end of a walk (some
  // statuses are judged by their low 16 bits), is no status to pass on.
  struct LastWord {
    const char* name;
    uint32_t sent;
    uint32_t status;
  };
  // 65536 has low 16 bits of 0, and 4391887 is 67 * 65536 + 975, so its low bits are 975; both
  // become kProtocol, as do plain 0, 903 and 975. The low bits of 65539 are 3 and those of
  // 0xFFFFFFFF are 65535, so these two pass through unchanged.
  for (const LastWord& word :
       {LastWord{"Error 0", 0, status::kProtocol}, LastWord{"Error 65536", 65536, status::kProtocol},
        LastWord{"Error 903", 903, status::kProtocol}, LastWord{"Error 975", 975, status::kProtocol},
        LastWord{"Error 4391887", 4391887, status::kProtocol}, LastWord{"Error 65539", 65539, 65539},
        LastWord{"Error max", 0xFFFFFFFF, 0xFFFFFFFF}}) {
    // Copied because the lambda outlives the list that word refers to; capturing word by reference
    // would leave it dangling once the loop ends.
    const uint32_t sent = word.sent;
    table.push_back({word.name,
                     [sent](PeerConnection& c, const wire::RequestMessage&) {
                       c.SendFrame(wire::FrameKind::kError, *wire::EncodeErrorMessage({sent}));
                     },
                     word.status, false});
  }
  for (const LineFault& c : table) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer([&](PeerConnection& connection) {
      connection.AcceptHello();
      c.reply(connection, connection.ReadRequest());
      if (!c.line_survives) return;  // closes the connection
      const wire::RequestMessage next = connection.ReadRequest();
      connection.Answer({next.id, wire::RequestKind::kPLUDel, 0, std::nullopt});
      connection.WaitForClose();
    });
    TcpDevice device(peer.Port());
    ASSERT_EQ(device.open_error(), 0u);
    const Outcome failed = RunRequest([&](void** r) { return POSS_PLUDel(device.handle(), r, 1, 1, 1, 0); });
    // The wait completes with 0 for every row, so a caller that checks only the wait would miss
    // the fault.
    EXPECT_EQ(failed.wait, 0u);
    EXPECT_EQ(failed.status, c.status);
    const Outcome next = RunRequest([&](void** r) { return POSS_PLUDel(device.handle(), r, 2, 1, 1, 0); });
    if (c.line_survives) {
      EXPECT_EQ(next.start, 0u);
      EXPECT_EQ(next.status, 0u);
    } else {
      // A start on the failed line fails at once, and its handle says so.
      EXPECT_EQ(next.start, status::kLost);
      EXPECT_EQ(next.status, status::kLost);
    }
  }
}

// The peer answers with fields longer than the caller's buffers, and the fetch has to cut each at
// the buffer's size: 60 characters of name to 48, 20 of barcode to 16, 100 bytes of rest to 64.
TEST(DeviceLinkTest, FetchesStayInsideTheCallersBuffers) {
  wire::PLUReadAnswer plu;
  // 65535 here and 255 for the group are the largest values their uint16_t and uint8_t outputs can
  // hold.
  plu.plu = 65535;
  plu.name = std::string(60, 'N');
  plu.barcode = std::string(20, '5');
  plu.price = "2.50";
  plu.min_quantity = std::string(48, 'Q');  // fills its buffer exactly: no terminator
  plu.vat = 6;
  plu.group = 255;
  plu.packaging = 3;
  plu.fixed_price = 1;
  plu.rest = std::string(100, 'R');
  ScriptedPeer peer([&](PeerConnection& connection) {
    connection.AcceptHello();
    wire::RequestMessage read = connection.ReadRequest();
    connection.Answer({read.id, wire::RequestKind::kPLURead, 0, wire::AnswerFields{plu}});
    read = connection.ReadRequest();
    // 300 digits against a buffer of 256, so this fetch is cut as well.
    connection.Answer({read.id, wire::RequestKind::kBarcodeRead, 0,
                       wire::AnswerFields{wire::BarcodeReadAnswer{7, std::string(300, '9')}}});
    connection.WaitForClose();
  });
  TcpDevice device(peer.Port());
  ASSERT_EQ(device.open_error(), 0u);

  // Each buffer is followed by a guard that must stay untouched.
  struct Guarded {
    std::array<char, 48> text;
    std::array<char, 8> guard;
  };
  // Zeroed at the start, so a guard that still equals a zero-filled array has not been overwritten
  // with text.
  Guarded name{}, price{}, min_quantity{};
  struct {
    std::array<char, 16> text;
    std::array<char, 8> guard;
  } barcode{};
  struct {
    std::array<char, 64> bytes;
    std::array<char, 8> guard;
  } rest{};
  uint16_t number = 0;
  uint8_t b[9] = {};
  const Outcome read = RunRequest([&](void** r) { return POSS_PLURead(device.handle(), r, 0, 1, 49); });
  ASSERT_EQ(read.status, 0u);
  EXPECT_EQ(POSG_PLURead(read.request, &number, name.text.data(), barcode.text.data(), price.text.data(),
                         min_quantity.text.data(), &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7], &b[8],
                         rest.bytes.data()),
            0u);
  EXPECT_EQ(number, 65535);
  // Compared by explicit length, because a buffer filled to its end has no terminator. Only the
  // price is short enough to be read as a C string.
  EXPECT_EQ(std::string(name.text.data(), 48), std::string(48, 'N'));
  EXPECT_EQ(std::string(barcode.text.data(), 16), std::string(16, '5'));
  EXPECT_STREQ(price.text.data(), "2.50");
  EXPECT_EQ(std::string(min_quantity.text.data(), 48), std::string(48, 'Q'));
  EXPECT_EQ(std::string(rest.bytes.data(), 64), std::string(64, 'R'));
  for (const auto* guard : {&name.guard, &price.guard, &min_quantity.guard, &barcode.guard, &rest.guard}) {
    EXPECT_EQ(*guard, (std::array<char, 8>{}));
  }
  // The four outputs checked here were sent as different values, 3, 6, 1 and 255, so one landing
  // in another's place would show.
  EXPECT_EQ(b[1], 3);    // packaging
  EXPECT_EQ(b[3], 6);    // VAT
  EXPECT_EQ(b[5], 1);    // fixed price
  EXPECT_EQ(b[8], 255);  // group

  struct {
    std::array<char, 256> text;
    std::array<char, 8> guard;
  } codes{};
  const Outcome codes_read = RunRequest([&](void** r) { return POSS_BarcodeRead(device.handle(), r, 7, 1); });
  ASSERT_EQ(codes_read.status, 0u);
  EXPECT_EQ(POSG_BarcodeRead(codes_read.request, &number, codes.text.data()), 0u);
  EXPECT_EQ(std::string(codes.text.data(), 256), std::string(256, '9'));
  EXPECT_EQ(codes.guard, (std::array<char, 8>{}));

  // A fetch of another kind, or on a request without a read answer, writes
  // nothing and says why.
  std::array<char, 256> untouched{};
  // The earlier request still holds its PLURead answer, so this fails because of the answer's kind
  // and not because the handle is unknown.
  EXPECT_EQ(POSG_BarcodeRead(read.request, &number, untouched.data()), status::kNoAnswer);
  EXPECT_EQ(POSG_BarcodeRead(nullptr, &number, untouched.data()), status::kNoRequest);
  EXPECT_EQ(untouched, (std::array<char, 256>{}));
}

TEST(DeviceLinkTest, ClosingTheDeviceReleasesAWaiterAndRetiresItsHandles) {
  // The peer holds the line, unanswering, until the waiter is back or for
  // five of its own time-outs, twice the waiter's: only the close can
  // release the waiter before its own time-out, which it would tell.
  std::atomic<bool> released{false};
  ScriptedPeer peer([&released](PeerConnection& connection) {
    connection.AcceptHello();
    for (int round = 0; round < 5 && !released; ++round) connection.WaitForClose();
  });
  void* request = nullptr;
  auto device = std::make_unique<TcpDevice>(peer.Port());
  ASSERT_EQ(device->open_error(), 0u);
  ASSERT_EQ(POSS_PLUDel(device->handle(), &request, 1, 1, 1, 0), 0u);
  auto waiter = std::async(std::launch::async, [request] { return POS_WaitForRequestCompleted(request, 20000); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  device.reset();  // POS_CloseDevice while the waiter waits
  // Released as completed; on a very slow machine the close may even come
  // before the waiter found its request, which then is unknown.
  const uint32_t waited = waiter.get();
  released = true;
  EXPECT_TRUE(waited == 0 || waited == status::kNoRequest) << waited;
  EXPECT_EQ(POS_GetRequestStatus(request), status::kNoRequest);
  EXPECT_EQ(POS_WaitForRequestCompleted(request, 10), status::kNoRequest);
}

}  // namespace
}  // namespace varkel::testkit
