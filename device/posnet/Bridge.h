// How libhlapi starts requests on libposnet's devices without either
// library exporting anything beyond its C interface: libhlapi asks once for
// this table through POS_SetDeviceParam with a private parameter id, passing
// the table's address as the value. Both libraries are built from the same
// source, so the table's layout is checked by its version alone. Each
// library may carry its own copy of the C++ runtime: what crosses here is
// only read, or moved into strings whose memory both copies take from and
// give back to the C library's malloc.
#pragma once

#include <cstdint>

#include "wire/Message.h"

namespace posnet {

constexpr uint32_t kBridgeParam = 0x7FB0001Du;
constexpr uint32_t kBridgeVersion = 1;

struct Bridge {
  uint32_t version = 0;
  // Starts `body` on `device` and sets `*request` to its handle (also when
  // the start fails, so that the handle's status tells why); the start
  // call's result.
  uint32_t (*start)(void* device, void** request, const wire::Request& body) = nullptr;
  // The answer of a finished read: 0 with `out` filled, else the status that
  // explains why there is none.
  uint32_t (*answer)(void* request, wire::RequestKind kind, wire::AnswerFields& out) = nullptr;
};

}  // namespace posnet
