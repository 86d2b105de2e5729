// varkel-wire-bench: the floor that the tool is held to. It speaks the
// register protocol (docs/protocol.md) directly over one TCP connection, one
// request at a time as the tool does, with nothing between the wire and the
// loop: no device library, no error file, no second thread.
//
//   varkel-wire-bench PORT upload FILE   writes every goods line of FILE
//                                         (command 1's exchange file, parsed
//                                         as the tool parses it) with PLUIns
//   varkel-wire-bench PORT prices        walks the programmed goods
//                                         (CntxPLUInit, PLURead until 975)
//
// Prints one line: requests=N wall_s=W user_s=U sys_s=S per_s=R. Lines are
// parsed before the clock starts; a request that the register refuses ends
// the run with exit status 1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "records/PLU.h"
#include "tools/TextFile.h"
#include "wire/Frame.h"
#include "wire/Message.h"

namespace {

// Owns one blocking connection and keeps at most one request outstanding. Transport and protocol
// errors are thrown as std::runtime_error, while a refusal by the register is returned as a status
// for the caller to judge.
class Client {
 public:
  explicit Client(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    if (fd_ < 0) throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    // Only the local machine is reached, which is why the command line takes a port and no host.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("connect");
    }
    // Without this, Nagle's algorithm could hold back a small frame while earlier data is
    // unacknowledged, and the measured rate would include that delay.
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The hello has to go out and be accepted before the first Call, so a constructed Client is
    // ready for requests.
    Send(wire::FrameKind::kHello, *wire::EncodeHello({std::string(wire::kProtocolName), wire::kProtocolVersion}));
    wire::HelloAck ack;
    // The decode result is tested first, so the status is looked at only in an acknowledgement
    // that was really decoded.
    if (wire::DecodeHelloAck(Receive().payload, ack) != wire::DecodeError::kNone || ack.status != 0) {
      throw std::runtime_error("handshake refused");
    }
  }
  ~Client() { ::close(fd_); }
  // A copy would hold the same descriptor, and the two destructors would close it twice.
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // The id is raised before use, so the first request carries 1. An answer with another id means
  // the two sides are out of step, and the run stops rather than credit it to the wrong request.
  wire::AnswerMessage Call(const wire::Request& body) {
    Send(wire::FrameKind::kRequest, *wire::EncodeRequest({++id_, body}));
    wire::AnswerMessage answer;
    if (wire::DecodeAnswer(Receive().payload, answer) != wire::DecodeError::kNone || answer.id != id_) {
      throw std::runtime_error("answer does not fit");
    }
    return answer;
  }

 private:
  void Send(wire::FrameKind kind, const std::string& payload) {
    const std::string frame = wire::EncodeFrame(kind, payload);
    // send may accept only part of the frame. If 60 of 100 bytes are taken, the next round sends
    // the remaining 40 from offset 60. MSG_NOSIGNAL turns a broken connection into an error return
    // instead of a SIGPIPE that would kill the process.
    for (size_t sent = 0; sent < frame.size();) {
      const ssize_t n = ::send(fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send");
      sent += static_cast<size_t>(n);
    }
  }
  wire::Frame Receive() {
    // TCP keeps no frame boundaries, so one recv may bring a fraction of a frame or several. The
    // decoder lives as long as the connection and frames_ keeps surplus frames for later calls.
    while (frames_.empty()) {
      char buffer[4096];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      // Zero means that the peer closed the connection and a negative value is an error; either
      // way the awaited frame cannot arrive.
      if (n <= 0) throw std::runtime_error("connection closed");
      if (decoder_.Feed(buffer, static_cast<size_t>(n), frames_) != wire::FrameError::kNone) {
        throw std::runtime_error("bad frame");
      }
    }
    wire::Frame frame = std::move(frames_.front());
    frames_.erase(frames_.begin());
    return frame;
  }

  int fd_;
  uint32_t id_ = 0;
  wire::FrameDecoder decoder_;
  std::vector<wire::Frame> frames_;
};

std::vector<wire::PLUIns> ParseGoods(const std::string& path) {
  std::vector<wire::PLUIns> requests;
  // The record is built without a device and serves only as a parser. It is reused for each line,
  // so its fields must be copied out before the next one is parsed.
  varkel::TPLU plu(nullptr, varkel::WaitTime(0));
  const std::vector<std::string> lines = varkel::SplitLines(varkel::DecodeToAnsi(varkel::ReadWholeFile(path)));
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!plu.PLURozloz(static_cast<int32_t>(i), lines[i]) || plu.czy_del) {
      throw std::runtime_error("line " + std::to_string(i + 1) + " is not a goods write");
    }
    // The values are matched to the request by position, in the same order as the arguments of
    // POSS_PLUIns; the closing 0 is the reserved field.
    requests.push_back({plu.PLU, plu.nazwa, plu.barcode, plu.cena, plu.ilosc_min, plu.nr_opak, plu.nr_MU, plu.nr_rabatu,
                        plu.numer_grupy, plu.nr_VAT, plu.format_ilosci, plu.cena_sztywna, plu.czy_rabat,
                        plu.czy_notatnik, plu.czy_nadpisac, plu.czy_nadpisac_zerowy, 0});
  }
  return requests;
}

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc >= 3 ? argv[2] : "";
  if (!((mode == "upload" && argc == 4) || (mode == "prices" && argc == 3))) {
    std::fprintf(stderr, "usage: %s PORT upload FILE | PORT prices\n", argv[0]);
    return 2;
  }
  try {
    // Parsing precedes the connection, so a bad line ends the run before anything is written to
    // the register.
    const std::vector<wire::PLUIns> goods = mode == "upload" ? ParseGoods(argv[3]) : std::vector<wire::PLUIns>{};
    Client client(std::atoi(argv[1]));
    // The handshake is already done here, so wall_s covers just the requests and their answers.
    const auto start = std::chrono::steady_clock::now();
    size_t requests = 0;
    if (mode == "upload") {
      for (const wire::PLUIns& request : goods) {
        ++requests;
        if (client.Call(request).status != 0) throw std::runtime_error("refused: PLU " + std::to_string(request.plu));
      }
    } else {
      ++requests;
      if (client.Call(wire::CntxPLUInit{0, 0, 49}).status != 0) throw std::runtime_error("context refused");
      for (;;) {
        // Counted before the call, so the read that ends the walk is included: three goods give 1
        // context + 3 reads + 1 final read = 5 requests.
        ++requests;
        const uint32_t status = client.Call(wire::PLURead{0, 1, 49}).status;
        // Must precede the test for nonzero, or the normal end of the walk would be reported as a
        // refusal.
        if (status == 975) break;
        if (status != 0) throw std::runtime_error("read refused: " + std::to_string(status));
      }
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // These CPU times belong to the whole process, parsing and handshake included, and so cover
    // more than wall_s does.
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("requests=%zu wall_s=%.6f user_s=%.6f sys_s=%.6f per_s=%.1f\n", requests, wall, Seconds(usage.ru_utime),
                Seconds(usage.ru_stime), static_cast<double>(requests) / wall);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "varkel-wire-bench: %s\n", e.what());
    return 1;
  }
}
