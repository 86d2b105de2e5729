// Frame decoding of a byte stream as either side meets it: whatever arrives,
// in whatever pieces, the decoder yields the same frames as for the whole
// stream at once, each within the maximum size and re-encoding to exactly
// the bytes it came from, and then at most one fault.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "wire/Frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the size of the pieces the stream arrives in.
  const size_t piece = data[0] % 16 + 1;
  const std::string stream(reinterpret_cast<const char*>(data + 1), size - 1);

  wire::FrameDecoder whole;
  std::vector<wire::Frame> whole_frames;
  const wire::FrameError whole_error = whole.Feed(stream.data(), stream.size(), whole_frames);

  wire::FrameDecoder pieces;
  std::vector<wire::Frame> piece_frames;
  wire::FrameError piece_error = wire::FrameError::kNone;
  for (size_t i = 0; i < stream.size(); i += piece) {
    piece_error = pieces.Feed(stream.data() + i, std::min(piece, stream.size() - i), piece_frames);
  }
  if (piece_error != whole_error || piece_frames.size() != whole_frames.size()) std::abort();

  std::string again;
  for (size_t i = 0; i < whole_frames.size(); ++i) {
    const wire::Frame& frame = whole_frames[i];
    if (frame.payload.size() > wire::kMaxPayload) std::abort();
    if (frame.kind != piece_frames[i].kind || frame.payload != piece_frames[i].payload) std::abort();
    again += wire::EncodeFrame(frame.kind, frame.payload);
  }
  if (stream.compare(0, again.size(), again) != 0) std::abort();
  return 0;
}
