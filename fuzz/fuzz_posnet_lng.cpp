// Reading posnet_pl.lng and looking a code up in it: any file content gives
// a description or "Inny błąd", never a crash or an exception.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "error/Error.h"

namespace {

bool InScratchDir() {
  char tmpl[] = "/tmp/varkel-fuzz-lng-XXXXXX";
  return mkdtemp(tmpl) != nullptr && chdir(tmpl) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = InScratchDir();
  if (!ready || size < 4) return 0;
  int32_t code = 0;
  std::memcpy(&code, data, 4);
  code = code % 10 < 5 ? code % 100 : code;  // small codes are what the file holds
  {
    std::ofstream out("posnet_pl.lng", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 4), static_cast<std::streamsize>(size - 4));
  }
  varkel::TError blad("ERROR.PSN");
  blad.adderr(code, "F", "a;b");
  if (blad.Lines().size() != 6) std::abort();
  return 0;
}
