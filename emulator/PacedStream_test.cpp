#include "emulator/PacedStream.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "emulator/LineSpeed.h"

namespace emulator {
namespace {

using Clock = std::chrono::steady_clock;
using Socket = asio::local::stream_protocol::socket;

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

// A paced stream over one end of a socket pair; the test is the peer at the
// other end. No assertion here waits for the clock: a byte handed on is
// checked to be no earlier than its line time after the start, a bound the
// pacing must keep however slow the machine.
class PacedStreamTest : public ::testing::Test {
 protected:
  void Pace(std::uint32_t baud) {
    Socket ours(io_);
    asio::local::connect_pair(ours, peer_);
    paced_ = std::make_unique<PacedStream>(io_, std::make_unique<wire::AsioStream<Socket>>(std::move(ours)), baud);
    baud_ = baud;
    start_ = Clock::now();
  }
  // True when `count` bytes were through no sooner than the line allows.
  bool NotEarly(std::size_t count) const { return Clock::now() >= start_ + LineTime(count, baud_); }

  // Reads from the paced stream until `size` bytes came, then closes it.
  void ReadPaced(std::size_t size) {
    paced_->ReadSome(asio::buffer(buffer_), [this, size](const asio::error_code& error, std::size_t n) {
      ASSERT_FALSE(error) << error.message();
      received_.append(buffer_.data(), n);
      EXPECT_TRUE(NotEarly(received_.size())) << received_.size() << " bytes came early";
      if (received_.size() < size) return ReadPaced(size);
      paced_->Close();
    });
  }

  // The peer reads until `size` bytes came.
  void ReadPeer(std::size_t size) {
    peer_.async_read_some(asio::buffer(buffer_), [this, size](const asio::error_code& error, std::size_t n) {
      ASSERT_FALSE(error) << error.message();
      received_.append(buffer_.data(), n);
      EXPECT_TRUE(NotEarly(received_.size())) << received_.size() << " bytes came early";
      if (received_.size() < size) ReadPeer(size);
    });
  }

  asio::io_context io_;
  Socket peer_{io_};
  std::unique_ptr<PacedStream> paced_;
  std::uint32_t baud_ = 0;
  Clock::time_point start_;
  std::array<char, 4096> buffer_{};
  std::string received_;
};

TEST_F(PacedStreamTest, WhatThePeerSendsComesWholeInOrderAndNoSoonerThanTheLineCarriesIt) {
  Pace(9600);  // a byte a millisecond or so: 200 ms in all
  const std::string sent = Pattern(200);
  asio::write(peer_, asio::buffer(sent));
  ReadPaced(sent.size());
  io_.run();
  EXPECT_EQ(received_, sent);
}

TEST_F(PacedStreamTest, WhatIsWrittenReachesThePeerWholeInOrderAndNoSoonerThanTheLineCarriesIt) {
  // More than the send buffer holds: the write is done once the rest fits.
  Pace(460800);
  const std::string sent = Pattern(10000);
  bool done = false;
  paced_->WriteAll(asio::buffer(sent), [&](const asio::error_code& error, std::size_t n) {
    EXPECT_FALSE(error) << error.message();
    EXPECT_EQ(n, sent.size());
    EXPECT_TRUE(NotEarly(sent.size() - 4096));
    done = true;
  });
  ReadPeer(sent.size());
  io_.run();
  EXPECT_TRUE(done);
  EXPECT_EQ(received_, sent);
}

TEST_F(PacedStreamTest, ASmallWriteIsDoneAtOnceAndTheNextFollowsItOnTheLine) {
  Pace(115200);
  const std::string first = Pattern(300), second = Pattern(500);
  std::vector<std::size_t> done;
  paced_->WriteAll(asio::buffer(first), [&](const asio::error_code& error, std::size_t n) {
    EXPECT_FALSE(error);
    // Nothing of it can be on the other side yet.
    EXPECT_EQ(received_.size(), 0u);
    done.push_back(n);
    paced_->WriteAll(asio::buffer(second), [&](const asio::error_code& later, std::size_t m) {
      EXPECT_FALSE(later);
      done.push_back(m);
    });
  });
  ReadPeer(first.size() + second.size());
  io_.run();
  EXPECT_EQ(done, (std::vector<std::size_t>{300, 500}));
  EXPECT_EQ(received_, first + second);
}

TEST_F(PacedStreamTest, ClosingEndsTheWaitingCallsAndDropsWhatIsStillOnTheLine) {
  Pace(50);  // 200 ms a byte: nothing gets across before the close
  asio::write(peer_, asio::buffer(Pattern(10)));
  std::vector<asio::error_code> errors;
  paced_->ReadSome(asio::buffer(buffer_), [&](const asio::error_code& error, std::size_t n) {
    errors.push_back(error);
    EXPECT_EQ(n, 0u);
  });
  // A write larger than the send buffer stays waiting.
  const std::string large = Pattern(5000);
  paced_->WriteAll(asio::buffer(large), [&](const asio::error_code& error, std::size_t) { errors.push_back(error); });
  asio::post(io_, [this] { paced_->Close(); });
  io_.run();
  EXPECT_EQ(errors, (std::vector<asio::error_code>{asio::error::operation_aborted, asio::error::operation_aborted}));
  // Whatever the peer reads now is what got through before the close: a
  // stream of 100 bytes would take 20 s.
  peer_.non_blocking(true);
  asio::error_code error;
  const std::size_t through = peer_.read_some(asio::buffer(buffer_), error);
  EXPECT_LT(through, 100u);
  // Calls after the close fail at once; the stream then goes with nothing
  // outstanding.
  io_.restart();
  paced_->ReadSome(asio::buffer(buffer_), [&](const asio::error_code& e, std::size_t) { errors.push_back(e); });
  io_.run();
  EXPECT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors.back(), asio::error::operation_aborted);
  paced_.reset();
}

TEST_F(PacedStreamTest, TheStreamMayGoWhileItsTimersAreStillSet) {
  Pace(50);
  asio::write(peer_, asio::buffer(Pattern(10)));
  bool called = false;
  paced_->ReadSome(asio::buffer(buffer_), [&](const asio::error_code& error, std::size_t) {
    EXPECT_EQ(error, asio::error::operation_aborted);
    called = true;
  });
  paced_->WriteAll(asio::buffer(Pattern(10)), [](const asio::error_code&, std::size_t) {});
  // Let the read-ahead bring the bytes in and the timers be set.
  io_.run_for(std::chrono::milliseconds(20));
  paced_.reset();
  io_.run();
  EXPECT_TRUE(called);
}

}  // namespace
}  // namespace emulator
