#include "driver/Varkel.h"

#include <optional>

#include "driver/Link.h"
#include "driver/RunFrame.h"
#include "error/Error.h"
#include "platform/CodePage.h"
#include "register/Kasa.h"

namespace varkel {

using platform::LocaleToAnsi;

namespace {

// Runs the command `kod`; false when the code names no command.
bool RunCommand(TKasa& kasa, int32_t kod, const std::string& arg7) {
  switch (kod) {
    case 1: kasa.aktualizuj_baze(); return true;
    case 2: kasa.OdczytajSprzedaz(); return true;
    case 3: kasa.OdczytajCennik(); return true;
    case 9: kasa.OdczytajSprzedazOpakowan(); return true;
    case 11: kasa.OdczytajKody(); return true;
    case 12:
    case 13: kasa.aktualizuj_kody(); return true;
    case 14: kasa.del_kody_towaru(LocaleToAnsi(arg7)); return true;
    case 15: kasa.del_kody_towarow(); return true;
    case 16: kasa.aktualizuj_opakowania(); return true;
    default: return false;
  }
}

// What the arguments ask for; every number is converted before any link
// exists.
struct Arguments {
  LinkArguments link;
  int32_t kod = 0;
  std::string arg7;
};

// Nothing when the arguments ask for nothing that can run (recorded in
// `blad`); a number that does not convert throws EConvertError.
std::optional<Arguments> ReadArguments(const std::vector<std::string>& args, TError& blad) {
  const bool enough = args.size() >= 7 || (args.size() == 6 && args[5] == "15");
  if (!enough) {
    blad.adderr(9000002, "Varkel [P_4]", "");
    return std::nullopt;
  }
  std::optional<LinkArguments> link = ReadLinkArguments(args, blad);
  if (!link) return std::nullopt;
  Arguments a;
  a.link = std::move(*link);
  a.kod = NumberArgument(args[5]);
  a.arg7 = args.size() >= 7 ? args[6] : std::string();
  return a;
}

}  // namespace

int RunVarkel(const std::vector<std::string>& args, const Console& console) {
  return RunInFrame(args, console, [&args](TError& blad, const Console& out) {
    const std::optional<Arguments> a = ReadArguments(args, blad);
    if (!a) return;
    RunOnLink(a->link, out, [&](void* device, const char* tag) {
      TKasa kasa(device, a->link.typ_kasy, a->arg7, a->link.timeout);
      if (!RunCommand(kasa, a->kod, a->arg7)) blad.adderr(9000001, tag, "");
    });
  });
}

}  // namespace varkel
