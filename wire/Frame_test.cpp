/*
 * Tests the frame encoder against bytes written out by hand, and the decoder mostly against
 * streams made by the encoder. Streams are cut into pieces of several sizes, single bytes are
 * damaged or held back, and the length is tried at its limit and one above. Decoder state carries
 * over between calls to Feed, so a stream that is to be judged afresh needs a new decoder.
 */
#include "wire/Frame.h"

#include <gtest/gtest.h>

#include "wire/Crc32.h"

namespace wire {
namespace {

// Feeds `bytes` in pieces of `piece` bytes and collects the frames.
FrameError FeedInPieces(FrameDecoder& d, const std::string& bytes, size_t piece, std::vector<Frame>& frames) {
  FrameError error = FrameError::kNone;
  for (size_t i = 0; i < bytes.size(); i += piece) {
    // The last piece may be shorter. Feeding goes on after a fault, which the decoder answers with
    // the same fault.
    error = d.Feed(bytes.data() + i, std::min(piece, bytes.size() - i), frames);
  }
  return error;
}

TEST(CrcTest, MatchesTheZlibCheckValue) { EXPECT_EQ(Crc32("123456789"), 0xCBF43926u); }

TEST(FrameTest, EncodesHeaderPayloadAndChecksum) {
  const std::string frame = EncodeFrame(FrameKind::kAnswer, "ab");
  // The size is given because the literal holds zero bytes, at which a plain C string would end.
  const std::string head = std::string("\x56\x4B\x01\x04\x02\x00\x00\x00", 8) + "ab";
  ASSERT_EQ(frame.size(), 14u);
  EXPECT_EQ(frame.substr(0, 10), head);
  const uint32_t crc = Crc32(head);
  EXPECT_EQ(frame.substr(10), std::string({char(crc), char(crc >> 8), char(crc >> 16), char(crc >> 24)}));
}

TEST(FrameTest, RoundTripsFramesSplitAtEveryPieceSize) {
  const std::string big(kMaxPayload, '\xAB');
  const std::string stream = EncodeFrame(FrameKind::kRequest, "one") + EncodeFrame(FrameKind::kHello, "") +
                             EncodeFrame(FrameKind::kAnswer, big);
  // Pieces of 3 and 7 bytes cut across header, payload and checksum; the last size hands over all
  // three frames in one call.
  for (size_t piece : {size_t{1}, size_t{3}, size_t{7}, size_t{4096}, stream.size()}) {
    SCOPED_TRACE(piece);
    FrameDecoder d;
    std::vector<Frame> frames;
    ASSERT_EQ(FeedInPieces(d, stream, piece, frames), FrameError::kNone);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].kind, FrameKind::kRequest);
    EXPECT_EQ(frames[0].payload, "one");
    EXPECT_EQ(frames[1].kind, FrameKind::kHello);
    EXPECT_EQ(frames[1].payload, "");
    EXPECT_EQ(frames[2].payload, big);
    // Nothing was held over: the next frame comes out alone and whole.
    const std::string next = EncodeFrame(FrameKind::kRequest, "next");
    std::vector<Frame> after;
    ASSERT_EQ(d.Feed(next.data(), next.size(), after), FrameError::kNone);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].payload, "next");
  }
}

TEST(FrameTest, HoldsATruncatedFrameWithoutYieldingIt) {
  const std::string frame = EncodeFrame(FrameKind::kRequest, "payload");
  FrameDecoder d;
  std::vector<Frame> frames;
  // Only the last checksum byte is missing, so the payload is all there but not yet proven.
  EXPECT_EQ(d.Feed(frame.data(), frame.size() - 1, frames), FrameError::kNone);
  EXPECT_TRUE(frames.empty());
  EXPECT_EQ(d.Feed(frame.data() + frame.size() - 1, 1, frames), FrameError::kNone);
  EXPECT_EQ(frames.size(), 1u);
}

struct BadFrameCase {
  const char* name;
  size_t offset;  // byte to replace
  char value;
  FrameError expected;
};

TEST(FrameTest, RefusesEachKindOfBadInputAndStaysRefused) {
  // The frame for "hello" has 17 bytes: header at 0 to 7, payload at 8 to 12, checksum at 13 to
  // 16. Offset 6 is the third length byte, so setting it to 1 turns 5 into 5 + 65536 = 65541.
  const BadFrameCase cases[] = {
      {"first magic byte", 0, 'X', FrameError::kBadMagic},
      {"second magic byte", 1, 'X', FrameError::kBadMagic},
      {"version", 2, 2, FrameError::kBadVersion},
      {"kind zero", 3, 0, FrameError::kBadKind},
      {"kind past the last", 3, 6, FrameError::kBadKind},
      {"length above the maximum", 6, 1, FrameError::kOversized},  // 65536 + 65536 * 1
      {"payload byte", 9, 'Z', FrameError::kBadChecksum},
      {"checksum byte", 14, 0x5A, FrameError::kBadChecksum},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string frame = EncodeFrame(FrameKind::kRequest, "hello");
    if (frame[c.offset] == c.value) frame[c.offset] ^= 1;
    frame[c.offset] = c.value;
    FrameDecoder d;
    std::vector<Frame> frames;
    EXPECT_EQ(FeedInPieces(d, frame, 1, frames), c.expected);
    EXPECT_TRUE(frames.empty());
    // A valid frame after a fault is not taken: the stream is out of step.
    const std::string good = EncodeFrame(FrameKind::kRequest, "x");
    EXPECT_EQ(d.Feed(good.data(), good.size(), frames), c.expected);
    EXPECT_TRUE(frames.empty());
  }
}

TEST(FrameTest, RefusesAnOversizedLengthBeforeAnyPayloadArrives) {
  // Only the header: a declared length of 4 GiB must be refused at once.
  const std::string header("\x56\x4B\x01\x03\xFF\xFF\xFF\xFF", 8);
  FrameDecoder d;
  std::vector<Frame> frames;
  EXPECT_EQ(d.Feed(header.data(), header.size(), frames), FrameError::kOversized);
}

TEST(FrameTest, AcceptsExactlyTheMaximumPayloadLength) {
  std::string header("\x56\x4B\x01\x03\x00\x00\x01\x00", 8);  // 65536
  FrameDecoder d;
  std::vector<Frame> frames;
  // No payload follows; the header alone is enough to show that the limit itself is allowed.
  EXPECT_EQ(d.Feed(header.data(), header.size(), frames), FrameError::kNone);
  header[6] = 0;
  header[4] = 1;
  header[6] = 1;  // 65537
  // Needs a new decoder, as the first has its header and would take these bytes as payload.
  FrameDecoder d2;
  EXPECT_EQ(d2.Feed(header.data(), header.size(), frames), FrameError::kOversized);
}

TEST(FrameTest, KeepsGoodFramesBeforeAFault) {
  const std::string stream = EncodeFrame(FrameKind::kAnswer, "ok") + "garbage";
  FrameDecoder d;
  std::vector<Frame> frames;
  // The fault lies in the g after the first frame, yet that frame is still handed out, so a caller
  // has to look at the frames even when an error comes back.
  EXPECT_EQ(d.Feed(stream.data(), stream.size(), frames), FrameError::kBadMagic);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].payload, "ok");
}

}  // namespace
}  // namespace wire
