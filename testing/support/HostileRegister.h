// A register on 127.0.0.1 that turns hostile once the handshake is done, for
// tests that the tool and its device libraries end every command within its
// time-out, with an error and without a crash, whatever the peer does. It
// accepts any number of connections (the tool's TCP probe and the library's
// own), answers Hello as a register would and every walk's context opening
// with success, and meets every other request as its Behaviour says. Every
// thread and descriptor ends with the object.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace varkel::testkit {

class HostileRegister {
 public:
  enum class Behaviour {
    kGarbage,         // bytes that make no frame
    kSilent,          // never answers
    kCloseMidAnswer,  // half an answer, then the connection closes
    kDrip,            // an answer, one byte every 300 ms
    kHugeFrame,       // announces a frame of nearly 4 GiB and streams filler
    kErrorFrame,      // an Error frame with the given status, then closes
    kRepeatingWalk,   // walk reads never end: records numbered 1, 2, 3, 1, 2, 3...
    kEndlessWalk,     // walk reads never end: 65,536 records of numbers never given before, 0..65535, then again
    kNeverAccepts,    // connections are never accepted: a connect never completes
  };

  explicit HostileRegister(Behaviour behaviour, uint32_t error_status = 0);
  ~HostileRegister();
  HostileRegister(const HostileRegister&) = delete;
  HostileRegister& operator=(const HostileRegister&) = delete;

  int Port() const { return port_; }

 private:
  void AcceptLoop();
  void Serve(int fd);

  const Behaviour behaviour_;
  const uint32_t error_status_;
  int port_ = 0;
  int listen_fd_ = -1;
  std::vector<int> backlog_fillers_;  // kNeverAccepts: connections that fill the accept queue
  std::atomic<bool> stop_{false};
  std::mutex mutex_;  // guards the two below
  std::vector<int> connections_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace varkel::testkit
