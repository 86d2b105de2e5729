// TKomunLAN: the LAN link. Opening takes two stages: a TCP connection of the
// tool's own (the probe) tells whether anything answers at the register's
// host and port; only then is the register opened through libposnet with the
// same host and port. The probe stays connected until the link is closed.
// The probe's connect is bounded by the run's time-out, read as the device
// library reads it for every wait (milliseconds, unsigned).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "link/WaitTime.h"

namespace platform {
class TcpProbe;
}  // namespace platform

namespace varkel {

class TKomunLAN {
 public:
  // aHost is 8-bit text (Windows-1250). Records "Host: h, port: p".
  TKomunLAN(int32_t aPort, std::string aHost, WaitTime aTimeout);
  // Lets go of the probe but leaves the device alone: only
  // ZamknijPolaczenie closes it.
  ~TKomunLAN();
  TKomunLAN(const TKomunLAN&) = delete;
  TKomunLAN& operator=(const TKomunLAN&) = delete;

  // Probes, then opens the device; false when either failed (reported).
  // A port outside 1..65535 fails the probe, so the library never sees it.
  bool OtworzPolaczenie();
  // Closes the device and disconnects the probe.
  void ZamknijPolaczenie();

  void* hGlobalDevice = nullptr;

 private:
  bool Polacz();
  void Rozlacz();
  std::string Szczegoly() const;

  std::string Host;
  int32_t Port;
  std::unique_ptr<platform::TcpProbe> IdTCPClient1;
  bool Otwarty = false;
  int32_t StanUrzadzenia = 1;
};

}  // namespace varkel
