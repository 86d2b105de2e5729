#include "link/KomunLAN.h"

#include "error/Error.h"

namespace varkel {

// Placeholder until the probe lands: the LAN link never opens.
class TcpProbe {};

TKomunLAN::TKomunLAN(int32_t aPort, std::string aHost) : Host(std::move(aHost)), Port(aPort) {
  TError::Current().addline("Host: " + Host + ", port: " + std::to_string(Port));
}

TKomunLAN::~TKomunLAN() = default;

std::string TKomunLAN::Szczegoly() const { return "Host: " + Host + ", port: " + std::to_string(Port); }

bool TKomunLAN::Polacz() {
  TError::Current().adderr(9000007, "Polacz [K_22]", Szczegoly());
  return false;
}

void TKomunLAN::Rozlacz() {
  Otwarty = false;
  StanUrzadzenia = 1;
}

bool TKomunLAN::OtworzPolaczenie() { return Polacz(); }

void TKomunLAN::ZamknijPolaczenie() { Rozlacz(); }

}  // namespace varkel
