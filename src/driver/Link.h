// The first five arguments of every program on the tool's core (model,
// COM or LAN, port or host, speed or TCP port, time-out): checked and
// converted in one way, and the link they name opened, a command run on it
// and closed again.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "driver/RunFrame.h"
#include "link/WaitTime.h"

namespace varkel {

class TError;

struct LinkArguments {
  std::string typ_kasy;
  bool com = false;
  std::string host;  // 8-bit text
  int32_t port = 0;
  int32_t szybkosc_lub_port = 0;
  WaitTime timeout;
};

// An argument as a number: converted from its 8-bit form, so that a bad one
// reads the same on the console and in the file. Throws EConvertError.
int32_t NumberArgument(const std::string& arg);

// The link's arguments from `args` (at least five). Nothing when the second
// names no link kind, recorded in `blad` (9000000, "Varkel [P_3]") before any
// number is looked at; a number that does not convert throws EConvertError.
std::optional<LinkArguments> ReadLinkArguments(const std::vector<std::string>& args, TError& blad);

// Opens the link, runs `command` on its device handle when it opened and
// closes it; a link that does not open has reported why. `command` also gets
// the tag of the link kind's unsupported command ("Varkel [P_1]" serial,
// "Varkel [P_2]" LAN). Says on the console first when the device libraries'
// log names something that is no regular file.
void RunOnLink(const LinkArguments& a, const Console& console,
               const std::function<void(void* device, const char* tag)>& command);

}  // namespace varkel
