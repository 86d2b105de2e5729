#include "driver/Link.h"

#include <cstdlib>

#include "error/Error.h"
#include "link/KomunCOM.h"
#include "link/KomunLAN.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "tools/StrToInt.h"
#include "tools/TextFile.h"

namespace varkel {

using platform::LocaleToAnsi;

namespace {

std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Says on the console when the device libraries' log names something that
// is no regular file: they leave it alone and keep no log.
void CheckDeviceLog(const Console& console) {
  const char* path = std::getenv("VARKEL_DEVICE_LOG");
  if (path == nullptr || *path == '\0') return;
  const platform::FileKind kind = platform::KindOfTarget(path);
  if (kind == platform::FileKind::kMissing || kind == platform::FileKind::kRegular) return;
  console("VARKEL_DEVICE_LOG: \"" + FullPath(path) + "\" is not a regular file; no device log is kept\n");
}

}  // namespace

int32_t NumberArgument(const std::string& arg) { return StrToInt(LocaleToAnsi(arg)); }

std::optional<LinkArguments> ReadLinkArguments(const std::vector<std::string>& args, TError& blad) {
  LinkArguments a;
  a.typ_kasy = args[0];
  const std::string rodzaj = UpperAscii(args[1]);
  a.com = rodzaj == "COM";
  if (!a.com && rodzaj != "LAN") {
    blad.adderr(9000000, "Varkel [P_3]", "");
    return std::nullopt;
  }
  if (a.com) {
    a.port = NumberArgument(args[2]);
  } else {
    a.host = LocaleToAnsi(args[2]);
  }
  a.szybkosc_lub_port = NumberArgument(args[3]);
  a.timeout = WaitFromArgument(NumberArgument(args[4]));
  return a;
}

void RunOnLink(const LinkArguments& a, const Console& console,
               const std::function<void(void* device, const char* tag)>& command) {
  CheckDeviceLog(console);
  if (a.com) {
    TKomunCOM link(a.port, a.szybkosc_lub_port);
    if (link.OtworzPort()) {
      command(link.hGlobalDevice, "Varkel [P_1]");
      link.ZamknijPort();
    }
  } else {
    TKomunLAN link(a.szybkosc_lub_port, a.host, a.timeout);
    if (link.OtworzPolaczenie()) {
      command(link.hGlobalDevice, "Varkel [P_2]");
      link.ZamknijPolaczenie();
    }
  }
}

}  // namespace varkel
