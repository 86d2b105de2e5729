// TKomunCOM: the serial link. Checks the port number and the speed, opens the
// register through libposnet with the serial settings text ("COM1,9600,8,N,1,N")
// and closes it. The device handle it opens is its own; the driver lends it
// to the register object. A failed open is reported and leaves nothing to
// close.
#pragma once

#include <cstdint>
#include <string>

namespace varkel {

class TKomunCOM {
 public:
  // Records the trace line "Port: n, szybkosc: s" before anything is checked.
  TKomunCOM(int32_t aPort, int32_t aSzybkosc);

  bool OtworzPort();
  bool OtworzPort(int32_t aPort, int32_t aSzybkosc);  // no trace line
  void ZamknijPort();

  // The serial settings text of parameter 0x20001.
  std::string Ustawienia() const;

  void* hGlobalDevice = nullptr;

 private:
  int32_t Port;
  int32_t Szybkosc;
  int32_t bits = 8;
  std::string parity = "N";
  std::string stopbits = "1";
  std::string flowcontrol = "N";
  bool Otwarty = false;
  int32_t StanUrzadzenia = 1;
};

}  // namespace varkel
