#include "emulator/Server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "emulator/Register.h"
#include "hlapi.h"
#include "support/Emulator.h"
#include "wire/RegisterStatus.h"

namespace emulator {
namespace {

using varkel::testkit::WireClient;
using Clock = std::chrono::steady_clock;

wire::PLUIns Goods(std::uint32_t plu) {
  wire::PLUIns r;
  r.plu = plu;
  r.name = "Mleko";
  r.price = "3.20";
  r.min_quantity = "0";
  r.overwrite = r.overwrite_zero = 1;
  return r;
}

// A server on its own thread, over an in-memory store.
class ServerTest : public ::testing::Test {
 protected:
  // Port 0 lets the system pick a free port, which tests read back through Port(). The listener is
  // open before the thread runs, so a client may connect as soon as this returns.
  void Start(std::vector<std::string> faults = {}, bool pty = false) {
    ServerOptions options;
    options.tcp = "127.0.0.1:0";
    if (pty) options.pty = PtyPath();
    for (const auto& f : faults) options.faults.push_back(ParseFault(f));
    server_.emplace(io_, store_, options);
    thread_ = std::thread([this] { io_.run(); });
  }
  // Stop runs on the io thread, and the join returns once io_ has no work left; only then is the
  // server destroyed. A test that has already stopped and reset the server leaves nothing to do
  // here, so the thread is not joined twice.
  void TearDown() override {
    if (!server_) return;
    asio::post(io_, [this] { server_->Stop(); });
    thread_.join();
    server_.reset();
  }
  std::string PtyPath() const { return dir_.Path("pty"); }
  WireClient Greeted() {
    WireClient client = WireClient::Tcp(server_->Port());
    const auto ack = client.Hello();
    EXPECT_TRUE(ack && ack->status == 0);
    return client;
  }
  // A missing answer fails the test here and also yields 0xFFFFFFFF, so a comparison with an
  // expected status fails too instead of reading an empty optional.
  static std::uint32_t StatusOf(const std::optional<wire::AnswerMessage>& answer) {
    EXPECT_TRUE(answer.has_value());
    return answer ? answer->status : 0xFFFFFFFF;
  }

  // Members are destroyed in reverse order, so the server goes before the io_context and the store
  // it holds references to, and the directory goes last.
  varkel::testkit::TestTempDir dir_{"emulator-server"};
  Store store_{":memory:"};
  asio::io_context io_;
  std::optional<Server> server_;
  std::thread thread_;
};

TEST_F(ServerTest, HandshakeThenEachAnswerCarriesItsRequestsIdKindAndFields) {
  Start();
  WireClient client = WireClient::Tcp(server_->Port());
  const auto ack = client.Hello();
  ASSERT_TRUE(ack);
  // Start leaves the model unset, so the name in the answer is the default from ServerOptions.
  EXPECT_EQ(*ack, (wire::HelloAck{wire::kProtocolVersion, 0, "Varkel emulator"}));
  const auto written = client.Call(Goods(12));
  ASSERT_TRUE(written);
  // The handshake uses up no request id: the first call after it is 1 and the next is 2.
  EXPECT_EQ(written->id, 1u);
  EXPECT_EQ(written->kind, wire::RequestKind::kPLUIns);
  EXPECT_EQ(written->status, 0u);
  EXPECT_FALSE(written->fields);
  const auto read = client.Call(wire::PLURead{12, 1, 49});
  ASSERT_TRUE(read && read->fields);
  EXPECT_EQ(read->id, 2u);
  EXPECT_EQ(std::get<wire::PLUReadAnswer>(*read->fields).price, "3.20");
  EXPECT_EQ(StatusOf(client.Call(wire::PLURead{13, 1, 49})), wire::reg::kPluNotFound);
}

TEST_F(ServerTest, AHelloOfAnOlderVersionIsRefused) {
  Start();
  WireClient client = WireClient::Tcp(server_->Port());
  const auto ack = client.Hello(0);
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->status, wire::reg::kHandshakeRefused);
  // The refusal is sent first and the connection closed after it, so the client learns the reason.
  EXPECT_TRUE(client.PeerClosed());
}

TEST_F(ServerTest, ARequestBeforeTheHandshakeEndsTheConnectionWithAnError) {
  Start();
  WireClient client = WireClient::Tcp(server_->Port());
  client.SendRequest(wire::PLURead{1, 1, 49});
  const auto frame = client.ReadFrame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->kind, wire::FrameKind::kError);
  wire::ErrorMessage error;
  ASSERT_EQ(wire::DecodeErrorMessage(frame->payload, error), wire::DecodeError::kNone);
  EXPECT_EQ(error.status, wire::reg::kBadRequest);
  EXPECT_TRUE(client.PeerClosed());
}

TEST_F(ServerTest, ADamagedFrameIsAnsweredWithAnErrorFrameAndTheConnectionClosed) {
  Start();
  const std::string good =
      wire::EncodeFrame(wire::FrameKind::kRequest, *wire::EncodeRequest({1, wire::PLURead{1, 1, 49}}));
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string bad_crc = good;
  bad_crc.back() ^= 1;
  std::string bad_payload = good;
  // The payload starts at byte 8, after magic, version, kind and a four-byte length. Byte 9 is the
  // second byte of the little-endian id, so the flip would turn id 1 into 257 if the checksum let
  // it pass.
  bad_payload[9] ^= 1;
  // The length bytes read as 2147483647, little-endian, and nothing follows them. The Error frame
  // must therefore come from the header alone, without waiting for a payload.
  std::string oversized = good.substr(0, 4) + std::string("\xFF\xFF\xFF\x7F", 4);  // 2 GiB declared
  std::string bad_magic = good;
  bad_magic[0] = 'X';
  std::string bad_version = good;
  bad_version[2] = 9;
  std::string bad_kind = good;
  bad_kind[3] = 77;
  const Case cases[] = {{"checksum", bad_crc}, {"payload bit", bad_payload}, {"oversized", oversized},
                        {"magic", bad_magic},  {"version", bad_version},     {"kind", bad_kind}};
  for (const auto& c : cases) {
    // Each case needs a fresh connection, because the server closes the one before it.
    WireClient client = Greeted();
    client.SendBytes(c.bytes);
    const auto frame = client.ReadFrame();
    ASSERT_TRUE(frame) << c.what;
    wire::ErrorMessage error;
    EXPECT_EQ(frame->kind, wire::FrameKind::kError) << c.what;
    EXPECT_EQ(wire::DecodeErrorMessage(frame->payload, error), wire::DecodeError::kNone);
    EXPECT_EQ(error.status, wire::reg::kBadFrame) << c.what;
    EXPECT_TRUE(client.PeerClosed()) << c.what;
  }
  // The server goes on serving.
  WireClient after = Greeted();
  EXPECT_EQ(StatusOf(after.Call(Goods(1))), 0u);
}

TEST_F(ServerTest, AnUndecodableRequestWhoseIdIsReadableIsRefusedAlone) {
  Start();
  WireClient client = Greeted();
  // Id 9, kind PLUIns, then a number cut short.
  client.SendFrame(wire::FrameKind::kRequest, std::string("\x09\x00\x00\x00\x03\x01\x00", 7));
  const auto answer = client.ReadAnswer();
  ASSERT_TRUE(answer);
  // The id bytes 09 00 00 00 are little-endian 9, and the answer repeats them so the client can
  // tell which request was refused.
  EXPECT_EQ(answer->id, 9u);
  EXPECT_EQ(answer->kind, wire::RequestKind::kPLUIns);
  EXPECT_EQ(answer->status, wire::reg::kBadRequest);
  EXPECT_EQ(StatusOf(client.Call(Goods(1))), 0u) << "the connection goes on";
  // No readable kind: the stream cannot be trusted any more.
  client.SendFrame(wire::FrameKind::kRequest, std::string("\x0A\x00\x00\x00\x63", 5));
  const auto frame = client.ReadFrame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->kind, wire::FrameKind::kError);
  EXPECT_TRUE(client.PeerClosed());
}

// The other peer is served while both still hold their connections, one
// silent and one half-way through a frame, and they are served afterwards.
TEST_F(ServerTest, SilentAndHalfSpokenConnectionsDoNotHoldUpOthers) {
  Start();
  WireClient silent = WireClient::Tcp(server_->Port());
  WireClient half = Greeted();
  const std::string frame = wire::EncodeFrame(wire::FrameKind::kRequest, *wire::EncodeRequest({1, Goods(30)}));
  half.SendBytes(frame.substr(0, 11));
  WireClient busy = Greeted();
  for (std::uint32_t plu = 1; plu <= 20; ++plu) ASSERT_EQ(StatusOf(busy.Call(Goods(plu))), 0u);
  EXPECT_FALSE(store_.FindGoods(30)) << "half a frame is no request";

  half.SendBytes(frame.substr(11));
  const auto answer = half.ReadAnswer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->id, 1u);
  EXPECT_EQ(answer->status, 0u);
  EXPECT_TRUE(store_.FindGoods(30));
  EXPECT_TRUE(silent.Hello());
}

TEST_F(ServerTest, APeerThatFloodsRequestsGetsEveryAnswerInOrder) {
  Start();
  WireClient client = Greeted();
  constexpr std::uint32_t kRequests = 20000;  // far more answers than the socket buffers hold
  // Sending and reading go on at the same time; a client that sent everything first could block
  // with nobody taking the answers.
  std::thread sender([&client] {
    // An exception that left the thread function would end the whole test program, so it is turned
    // into a test failure.
    try {
      for (std::uint32_t i = 0; i < kRequests; ++i) client.SendRequest(wire::PLURead{1, 1, 49});
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what();
    }
  });
  std::uint32_t expected = 1;
  for (; expected <= kRequests; ++expected) {
    const auto answer = client.ReadAnswer();
    // The loop breaks rather than asserts, because returning before the join would destroy a
    // running thread. PLU 1 was never stored, so each answer must be not found, and only a full
    // run leaves expected at 20001.
    if (!answer || answer->id != expected || answer->status != wire::reg::kPluNotFound) break;
  }
  sender.join();
  EXPECT_EQ(expected, kRequests + 1);
}

TEST_F(ServerTest, ConnectionsWalkIndependentlyAtTheSameTime) {
  Start();
  // The qualified name means the store's record; plain Goods would find the helper function above.
  for (std::uint32_t plu : {1u, 2u, 3u}) store_.PutGoods(emulator::Goods{plu, "G", "", 100, 0});
  WireClient a = Greeted();
  WireClient b = Greeted();
  ASSERT_EQ(StatusOf(a.Call(wire::CntxPLUInit{{0, 0, 49}})), 0u);
  ASSERT_EQ(StatusOf(b.Call(wire::CntxPLUInit{{0, 0, 49}})), 0u);
  // Reading PLU 0 takes the next item of the connection's walk. The result 0 stands for no item,
  // which cannot be mistaken for PLU 1, 2 or 3.
  auto next = [](WireClient& c) {
    const auto answer = c.Call(wire::PLURead{0, 1, 49});
    return answer && answer->fields ? std::get<wire::PLUReadAnswer>(*answer->fields).plu : 0;
  };
  EXPECT_EQ(next(a), 1);
  EXPECT_EQ(next(a), 2);
  // The first walk is already at 2, yet this one starts at 1: the position belongs to the
  // connection, not to the store.
  EXPECT_EQ(next(b), 1);
  EXPECT_EQ(next(a), 3);
  EXPECT_EQ(StatusOf(a.Call(wire::PLURead{0, 1, 49})), HLAPI_END_975);
  EXPECT_EQ(next(b), 2);
}

TEST_F(ServerTest, ADelayedAnswerComesLateAndLetsLaterRequestsPass) {
  Start({"PLUIns:2:delay=400"});
  WireClient client = Greeted();
  EXPECT_EQ(StatusOf(client.Call(Goods(1))), 0u);
  const auto started = Clock::now();
  // Both in one write, so that they arrive together however slow the
  // machine: the quick one's answer comes first only if the late one lets
  // it pass.
  const std::uint32_t late = 2;
  const std::uint32_t quick = 3;
  client.SendBytes(
      wire::EncodeFrame(wire::FrameKind::kRequest, *wire::EncodeRequest({late, Goods(2)})) +
      wire::EncodeFrame(wire::FrameKind::kRequest, *wire::EncodeRequest({quick, wire::PLURead{1, 1, 49}})));
  const auto first = client.ReadAnswer();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->id, quick);
  const auto second = client.ReadAnswer();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->id, late);
  EXPECT_EQ(second->status, 0u);
  EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(400));
  EXPECT_TRUE(store_.FindGoods(2)) << "the late request was carried out";
}

TEST_F(ServerTest, AnInjectedStatusReplacesTheAnswerAndChangesNothing) {
  Start({"PLUIns:1:status=1234"});
  WireClient client = Greeted();
  EXPECT_EQ(StatusOf(client.Call(Goods(1))), 1234u);
  // The injected status is given instead of carrying out the request, not after it.
  EXPECT_FALSE(store_.FindGoods(1));
  EXPECT_EQ(StatusOf(client.Call(Goods(1))), 0u) << "only the first";
}

TEST_F(ServerTest, EveryOccurrenceFaultHitsEachRequestOfItsKind) {
  Start({"BarcodeRead:*:status=1500"});
  WireClient client = Greeted();
  EXPECT_EQ(StatusOf(client.Call(Goods(1))), 0u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(StatusOf(client.Call(wire::BarcodeRead{{1, 1}})), 1500u);
}

TEST_F(ServerTest, ARefusedHandshakeClosesOnlyThatConnection) {
  Start({"Hello:1:refuse"});
  WireClient refused = WireClient::Tcp(server_->Port());
  const auto ack = refused.Hello();
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->status, wire::reg::kHandshakeRefused);
  EXPECT_TRUE(refused.PeerClosed());
  WireClient next = Greeted();
  EXPECT_EQ(StatusOf(next.Call(Goods(1))), 0u);
}

TEST_F(ServerTest, EachFaultOnTheHandshakeShowsAsTheLibrarySeesIt) {
  // Occurrences are counted across the whole server, so the four connections below, made in this
  // order, meet faults 1 to 4 in turn.
  Start({"Hello:1:status=1500", "Hello:2:drop", "Hello:3:corrupt", "Hello:4:delay=300"});
  WireClient status = WireClient::Tcp(server_->Port());
  const auto refused = status.Hello();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 1500u);
  EXPECT_TRUE(status.PeerClosed());

  WireClient dropped = WireClient::Tcp(server_->Port());
  EXPECT_FALSE(dropped.Hello());
  EXPECT_TRUE(dropped.PeerClosed());

  WireClient corrupted = WireClient::Tcp(server_->Port());
  EXPECT_FALSE(corrupted.Hello());
  EXPECT_EQ(corrupted.FrameError(), wire::FrameError::kBadChecksum);

  WireClient late = WireClient::Tcp(server_->Port());
  const auto started = Clock::now();
  const auto ack = late.Hello();
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->status, 0u);
  EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(300));
}

TEST_F(ServerTest, ADroppedRequestClosesTheConnectionUnanswered) {
  // The handshake does not count towards "any": Goods(1) is the first request and is answered, and
  // Goods(2) is the second and is dropped.
  Start({"any:2:drop"});
  WireClient client = Greeted();
  EXPECT_EQ(StatusOf(client.Call(Goods(1))), 0u);
  client.SendRequest(Goods(2));
  EXPECT_TRUE(client.PeerClosed());
  EXPECT_FALSE(store_.FindGoods(2));
}

TEST_F(ServerTest, ACorruptedAnswerFailsItsChecksum) {
  Start({"PLUStatRead:1:corrupt"});
  WireClient client = Greeted();
  ASSERT_EQ(StatusOf(client.Call(wire::CntxPLUInit{{2, 2, 49}})), 0u);
  client.SendRequest(wire::PLUStatRead{0, 0, 49});
  // ReadFrame is used instead of Call so that the reason for the failure can be read from
  // FrameError.
  EXPECT_FALSE(client.ReadFrame());
  EXPECT_EQ(client.FrameError(), wire::FrameError::kBadChecksum);
}

TEST_F(ServerTest, ThePseudoTerminalServesTheProtocolAndRecoversFromADamagedFrame) {
  Start({}, true);
  ASSERT_EQ(server_->PtyLink(), PtyPath());
  ASSERT_TRUE(std::filesystem::is_symlink(PtyPath()));
  WireClient line = WireClient::Line(PtyPath());
  ASSERT_TRUE(line.Hello());
  EXPECT_EQ(StatusOf(line.Call(Goods(4))), 0u);
  line.SendBytes("garbage on the line");
  const auto error = line.ReadFrame();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, wire::FrameKind::kError);
  // The line has no connection to close: a new Hello starts again.
  const auto ack = line.Hello();
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->status, 0u);
  // PLU 4 was written before the damage and is still found, since goods live in the store and not
  // in the state of the line.
  EXPECT_EQ(StatusOf(line.Call(wire::PLURead{4, 1, 49})), 0u);
}

TEST_F(ServerTest, StoppingRemovesThePseudoTerminalLink) {
  Start({}, true);
  ASSERT_TRUE(std::filesystem::is_symlink(PtyPath()));
  // Stops the server by hand, in the same order as TearDown, which then finds server_ empty and
  // returns.
  asio::post(io_, [this] { server_->Stop(); });
  thread_.join();
  server_.reset();
  // symlink_status looks at the link itself; following it would report a dangling link as absent
  // and hide one left behind.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(PtyPath())));
}

TEST_F(ServerTest, ADroppedLineComesBackAsANewPseudoTerminalUnderTheSameLink) {
  Start({"PLURead:1:drop"}, true);
  const auto before = std::filesystem::read_symlink(PtyPath());
  WireClient line = WireClient::Line(PtyPath());
  ASSERT_TRUE(line.Hello());
  line.SendRequest(wire::PLURead{1, 1, 49});
  EXPECT_TRUE(line.PeerClosed());
  // By the time the old line hangs up, the link already leads to the new one.
  ASSERT_TRUE(std::filesystem::is_symlink(PtyPath()));
  // The new pseudo-terminal is opened while the old one is still held, so the two cannot share a
  // device name.
  ASSERT_NE(std::filesystem::read_symlink(PtyPath()), before);
  WireClient again = WireClient::Line(PtyPath());
  ASSERT_TRUE(again.Hello());
  // The fault was for the first PLURead only and its count outlives the line, so this read gets an
  // ordinary answer.
  EXPECT_EQ(StatusOf(again.Call(wire::PLURead{1, 1, 49})), wire::reg::kPluNotFound);
}

TEST(ReadyFileTest, HoldsThePortAndTheLink) {
  varkel::testkit::TestTempDir dir("emulator-ready");
  const auto path = dir.Path("ready");
  WriteReadyFile(path, 4242, "/tmp/x");
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "port=4242\npty=/tmp/x\n");
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST(ReadyFileTest, WritesThroughNothingPlantedBesideIt) {
  varkel::testkit::TestTempDir dir("emulator-ready");
  const auto path = dir.Path("ready");
  const auto victim = dir.Path("victim");
  { std::ofstream(victim) << "precious"; }
  // Plants a link at a guessable temporary name; a writer that opened that name would overwrite
  // the victim through it.
  std::filesystem::create_symlink(victim, path + ".tmp");
  WriteReadyFile(path, 4242, "");
  std::ifstream in(victim);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "precious");
  EXPECT_TRUE(std::filesystem::is_symlink(path + ".tmp")) << "left as it was";
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  // Nothing but the ready file is added, and it has the mode of any new file.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path(""))) files += entry.exists() ? 1 : 0;
  // The three are the victim, the planted link, which counts because its target exists, and the
  // ready file. A leftover temporary file would make four.
  EXPECT_EQ(files, 3);
  // The umask can be read only by setting it, so it is set to 0 and put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // With a mask of 022, for example, the mode must be 0644, not the 0600 that mkstemp gives.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

}  // namespace
}  // namespace emulator
