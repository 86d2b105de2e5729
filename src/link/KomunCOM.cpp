/*
 * Opens and closes a register on a serial port. Both forms of OtworzPort end in the same path: the
 * stored port and speed are checked, then a device handle is created, configured and opened, and
 * the error code read from the opened handle decides the result. Failures go to the shared
 * TError::Current().
 */
#include "link/KomunCOM.h"

#include <algorithm>
#include <array>

#include "error/Error.h"
#include "posnet.h"

namespace varkel {
namespace {

constexpr std::array<int32_t, 8> kSpeeds = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

}  // namespace

TKomunCOM::TKomunCOM(int32_t aPort, int32_t aSzybkosc) : Port(aPort), Szybkosc(aSzybkosc) {
  TError::Current().addline("Port: " + std::to_string(Port) + ", szybkosc: " + std::to_string(Szybkosc));
}

std::string TKomunCOM::Ustawienia() const {
  return "COM" + std::to_string(Port) + "," + std::to_string(Szybkosc) + "," + std::to_string(bits) + "," + parity +
         "," + stopbits + "," + flowcontrol;
}

bool TKomunCOM::OtworzPort(int32_t aPort, int32_t aSzybkosc) {
  Port = aPort;
  Szybkosc = aSzybkosc;
  return OtworzPort();
}

bool TKomunCOM::OtworzPort() {
  if (Port < 1) {
    TError::Current().adderr(9000003, "OtworzPort [K_1]", "Przekazany port: " + std::to_string(Port));
    return Otwarty;
  }
  // The speed must equal a listed value; 14400 lies between two of them and is still refused.
  if (std::find(kSpeeds.begin(), kSpeeds.end(), Szybkosc) == kSpeeds.end()) {
    TError::Current().adderr(9000004, "OtworzPort [K_2]", "");
    return Otwarty;
  }
  hGlobalDevice = POS_CreateDeviceHandle(POS_CONNECTION_SERIAL);
  POS_SetDebugLevel(hGlobalDevice, -2);
  const std::string ustawienia = Ustawienia();
  POS_SetDeviceParam(hGlobalDevice, POS_PARAM_SERIAL_SETTINGS, ustawienia.c_str());
  POS_SetDeviceParam(hGlobalDevice, POS_PARAM_0x2000A, "5");
  // The open's result replaces the created handle, so the error check and the later close use that
  // one.
  hGlobalDevice = POS_OpenDevice(hGlobalDevice);
  StanUrzadzenia = static_cast<int32_t>(POS_GetError(hGlobalDevice));
  if (StanUrzadzenia == 0) {
    Otwarty = true;
  } else {
    TError::Current().adderr(9000008, "OtworzPort [K_3]", "Parametry: " + ustawienia);
  }
  return Otwarty;
}

void TKomunCOM::ZamknijPort() {
  POS_CloseDevice(hGlobalDevice);
  Otwarty = false;
}

}  // namespace varkel
