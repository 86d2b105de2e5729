// A device line taken from a connected socket on 127.0.0.1, as the device
// library takes it after the handshake: the Asio socket is closed at once,
// so every byte goes through the line's own handle.
#include "platform/RawLine.h"

#include <gtest/gtest.h>

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include <string>
#include <thread>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
using Read = RawLine::Read;
using namespace std::chrono_literals;

class RawLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    asio::ip::tcp::acceptor acceptor(io_, {asio::ip::make_address("127.0.0.1"), 0});
    asio::ip::tcp::socket client(io_);
    client.connect(acceptor.local_endpoint());
    acceptor.accept(peer_);
    ASSERT_TRUE(line_.Take(client));
    client.close();
  }

  // What the line reads until `size` bytes came, or it ends or fails.
  std::string ReadFromLine(size_t size) {
    std::string got;
    const Clock::time_point deadline = Clock::now() + 10s;
    while (got.size() < size) {
      std::string_view bytes;
      const Read result = line_.ReadSome(deadline, bytes);
      if (result == Read::kData) {
        got.append(bytes);
      } else if (result != Read::kNothing) {
        break;
      }
    }
    return got;
  }

  // The first outcome of a read other than "ask again".
  Read NextOutcome(Clock::duration within) {
    const Clock::time_point deadline = Clock::now() + within;
    std::string_view bytes;
    Read result;
    do {
      result = line_.ReadSome(deadline, bytes);
    } while (result == Read::kNothing);
    return result;
  }

  asio::io_context io_;
  asio::ip::tcp::socket peer_{io_};
  RawLine line_;
};

TEST_F(RawLineTest, CarriesWholeFramesBothWays) {
  // Larger than any socket buffer, so the write goes out in parts while the
  // peer reads.
  const std::string request(4 << 20, 'r');
  std::string received(request.size(), '\0');
  std::thread reader([&] { asio::read(peer_, asio::buffer(received)); });
  const bool written = line_.WriteAll(request, 10s);
  reader.join();
  EXPECT_TRUE(written);
  EXPECT_TRUE(received == request);

  const std::string answer(100000, 'a');
  asio::write(peer_, asio::buffer(answer));
  EXPECT_TRUE(ReadFromLine(answer.size()) == answer);
}

TEST_F(RawLineTest, AReadThatMissedItsDeadlineLosesNothingThatComesLater) {
  // A short wait, and one long enough for a socket's reader to wait in
  // slices before its last stretch.
  for (const auto within : {Clock::duration(50ms), Clock::duration(180ms)}) {
    EXPECT_EQ(NextOutcome(within), Read::kDeadline);
    asio::write(peer_, asio::buffer(std::string("late")));
    EXPECT_EQ(ReadFromLine(4), "late");
  }
}

TEST_F(RawLineTest, WakeReturnsTheReaderAndEveryLaterOne) {
  std::thread waker([&] {
    std::this_thread::sleep_for(50ms);
    line_.Wake();
  });
  std::string_view bytes;
  const Read first = line_.ReadSome(Clock::now() + 60s, bytes);
  waker.join();
  EXPECT_EQ(first, Read::kNothing);
  EXPECT_EQ(line_.ReadSome(Clock::now() + 60s, bytes), Read::kNothing);
}

TEST_F(RawLineTest, APeerThatClosesEndsTheLineAfterItsLastBytes) {
  asio::write(peer_, asio::buffer(std::string("last")));
  peer_.close();
  EXPECT_EQ(ReadFromLine(4), "last");
  EXPECT_EQ(NextOutcome(10s), Read::kEnded);
}

}  // namespace
}  // namespace platform
