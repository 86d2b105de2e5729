// Writes posnet_pl.lng, the device-code descriptions that the tool reads at
// start, from the libraries' status table: `varkel-make-lng FILE`.
#include <cstdio>
#include <fstream>

#include "wire/StatusCodes.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: varkel-make-lng FILE\n");
    return 2;
  }
  const std::string text = wire::LngFileText();
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "varkel-make-lng: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
