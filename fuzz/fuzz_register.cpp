// The emulated register fed with whatever requests a peer can make: the
// input is a run of requests, each a 16-bit little-endian length and a
// request payload. Those that decode go to one Register over an in-memory
// store, in order, so that walks, barcode lists and overwrites meet each
// other. Every answer must be one the wire can carry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "emulator/Register.h"
#include "emulator/Store.h"
#include "wire/Message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  emulator::Store store(":memory:");
  emulator::Register reg(store);
  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (input.size() >= 2) {
    const size_t length = static_cast<uint8_t>(input[0]) | static_cast<size_t>(static_cast<uint8_t>(input[1])) << 8;
    input.remove_prefix(2);
    const std::string_view payload = input.substr(0, length);
    input.remove_prefix(payload.size());
    wire::RequestMessage request;
    if (wire::DecodeRequest(payload, request) != wire::DecodeError::kNone) continue;
    emulator::Reply reply = reg.Handle(request.body);
    wire::AnswerMessage answer{request.id, wire::KindOf(request.body), reply.status, std::move(reply.fields)};
    // Encoding refuses an answer whose fields do not fit its kind and status.
    if (!wire::EncodeAnswer(answer)) std::abort();
  }
  return 0;
}
