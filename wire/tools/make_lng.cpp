// Writes posnet_pl.lng, the device-code descriptions that the tool reads at
// start, from the libraries' status table: `varkel-make-lng FILE`.
#include <cstdio>
#include <fstream>
#include <string>

#include "wire/StatusCodes.h"

int main(int argc, char** argv) {
  // An option is never taken for the file to write: `--help` once left a
  // file of that name in the tree.
  if (argc != 2 || argv[1][0] == '-') {
    const bool asked = argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h");
    std::fprintf(asked ? stdout : stderr, "usage: varkel-make-lng FILE\n");
    return asked ? 0 : 2;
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
