// Plain POSIX sockets on 127.0.0.1 for the Linux-only test peers that must
// misbehave below what Asio offers (a listener that never accepts, a peer
// that drips bytes).
#pragma once

#include <chrono>

namespace varkel::testkit {

// A socket listening on 127.0.0.1 at a port the system picks (written to
// `port`); throws std::system_error on failure.
int ListeningSocket(int& port, int backlog = 8);

// True when `fd` has something to read (or its end) within `timeout`.
bool Readable(int fd, std::chrono::milliseconds timeout);

}  // namespace varkel::testkit
