// The least a process linked like the tool can cost to start: the C++
// runtime carried inside, both device libraries bound at load time, and
// nothing else. scripts/measure-upload.sh times it beside `true` and a
// failing run of the tool, so the tool's own share of its start-up shows.
#include <cstdio>

#include "hlapi.h"
#include "posnet.h"

int main(int argc, char**) {
  // Never true when run by the measure; it keeps both libraries needed.
  if (argc > 1000) {
    void* device = POS_CreateDeviceHandle(3);
    void* request = nullptr;
    std::printf("%u\n", POSS_PackRead(device, &request, 0, 0));
  }
  return 0;
}
