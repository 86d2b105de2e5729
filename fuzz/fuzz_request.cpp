// Decoding of what a register receives (requests, the handshake) and of
// what a library receives (answers): strict decoding accepts only a payload
// that encodes back to exactly the same bytes, and never reads past it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "wire/Message.h"

namespace {

template <class M, class Decode, class Encode>
void RoundTrip(const std::string& payload, Decode decode, Encode encode) {
  M message;
  if (decode(payload, message) != wire::DecodeError::kNone) return;
  const auto again = encode(message);
  if (!again || *again != payload) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string payload(reinterpret_cast<const char*>(data), size);
  RoundTrip<wire::RequestMessage>(payload, wire::DecodeRequest, wire::EncodeRequest);
  RoundTrip<wire::AnswerMessage>(payload, wire::DecodeAnswer, wire::EncodeAnswer);
  RoundTrip<wire::Hello>(payload, wire::DecodeHello, wire::EncodeHello);
  RoundTrip<wire::HelloAck>(payload, wire::DecodeHelloAck, wire::EncodeHelloAck);
  return 0;
}
