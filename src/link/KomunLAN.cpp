#include "link/KomunLAN.h"

#include <exception>

#include "error/Error.h"
#include "platform/TcpProbe.h"
#include "posnet.h"

namespace varkel {

TKomunLAN::TKomunLAN(int32_t aPort, std::string aHost, WaitTime aTimeout)
    : Host(std::move(aHost)), Port(aPort), IdTCPClient1(std::make_unique<platform::TcpProbe>(Host, Port, aTimeout)) {
  TError::Current().addline(Szczegoly());
}

TKomunLAN::~TKomunLAN() = default;

std::string TKomunLAN::Szczegoly() const { return "Host: " + Host + ", port: " + std::to_string(Port); }

bool TKomunLAN::Polacz() {
  if (IdTCPClient1->Connected()) return true;
  try {
    IdTCPClient1->Connect();
  } catch (const std::exception&) {
    // Why the connect failed (no such host, nothing listening, no network,
    // no answer within the time-out) matters less to the calling program
    // than where it tried.
    TError::Current().adderr(9000007, "Polacz [K_22]", Szczegoly());
    return false;
  }
  return true;
}

void TKomunLAN::Rozlacz() {
  IdTCPClient1->Disconnect();
  Otwarty = false;
}

bool TKomunLAN::OtworzPolaczenie() {
  if (!Polacz()) return Otwarty;
  hGlobalDevice = POS_CreateDeviceHandle(POS_CONNECTION_TCP);
  POS_SetDebugLevel(hGlobalDevice, -2);
  POS_SetDeviceParam(hGlobalDevice, POS_PARAM_HOST, Host.c_str());
  POS_SetDeviceParam(hGlobalDevice, POS_PARAM_TCP_PORT, std::to_string(Port).c_str());
  hGlobalDevice = POS_OpenDevice(hGlobalDevice);
  StanUrzadzenia = static_cast<int32_t>(POS_GetError(hGlobalDevice));
  if (StanUrzadzenia == 0) {
    Otwarty = true;
  } else {
    // The library's own code: posnet_pl.lng describes it better than any
    // code of ours could. The tag names POS_SetDeviceParam though it is the
    // open that failed: the setting calls report nothing, and the calling
    // programs know a failed open under this tag.
    TError::Current().adderr(StanUrzadzenia, "POS_SetDeviceParam [K_23]", Szczegoly());
    Rozlacz();
  }
  return Otwarty;
}

void TKomunLAN::ZamknijPolaczenie() {
  POS_CloseDevice(hGlobalDevice);
  StanUrzadzenia = 1;
  Rozlacz();
}

}  // namespace varkel
