#include "driver/VarkelRead.h"

#include <optional>

#include "driver/Link.h"
#include "error/Error.h"
#include "platform/CodePage.h"
#include "records/PLUList.h"
#include "register/Kasa.h"
#include "tools/TextFile.h"

namespace varkel {

using platform::LocaleToAnsi;

namespace {

// The reader's own checks; what the tool's code checks keeps the tool's tags.
constexpr char kArgumentCountTag[] = "VarkelRead [R_1]";
constexpr char kKindTag[] = "VarkelRead [R_2]";
constexpr char kListFileTag[] = "VarkelRead [R_3]";
constexpr char kListLineTag[] = "VarkelRead [R_4]";

struct Arguments {
  LinkArguments link;
  bool kody = false;  // barcodes, not goods
  std::vector<ListedPLU> lista;
  std::string wynik;  // the output file
};

// The list file's numbers; nothing when it is missing or invalid (recorded).
std::optional<std::vector<ListedPLU>> ReadList(const std::string& plik, TError& blad) {
  if (!IsRegularFile(plik)) {
    blad.adderr(9000006, kListFileTag, "Plik: " + LocaleToAnsi(plik));
    return std::nullopt;
  }
  std::vector<ListedPLU> lista;
  if (!PLUListRozloz(SplitLines(DecodeToAnsi(ReadWholeFile(plik))), kListLineTag, lista)) return std::nullopt;
  return lista;
}

// Nothing when the arguments ask for nothing that can run (recorded in
// `blad`); a number that does not convert throws EConvertError.
std::optional<Arguments> ReadArguments(const std::vector<std::string>& args, TError& blad) {
  if (args.size() < 8) {
    blad.adderr(9000002, kArgumentCountTag, "");
    return std::nullopt;
  }
  std::optional<LinkArguments> link = ReadLinkArguments(args, blad);
  if (!link) return std::nullopt;
  Arguments a;
  a.link = std::move(*link);
  if (args[5] != "goods" && args[5] != "barcodes") {
    blad.adderr(9000001, kKindTag, "Rodzaj: " + LocaleToAnsi(args[5]));
    return std::nullopt;
  }
  a.kody = args[5] == "barcodes";
  std::optional<std::vector<ListedPLU>> lista = ReadList(args[6], blad);
  if (!lista) return std::nullopt;
  a.lista = std::move(*lista);
  a.wynik = args[7];
  return a;
}

}  // namespace

int RunVarkelRead(const std::vector<std::string>& args, const Console& console) {
  return RunInFrame(args, console, [&args](TError& blad, const Console& out) {
    const std::optional<Arguments> a = ReadArguments(args, blad);
    if (!a) return;
    RunOnLink(a->link, out, [&](void* device, const char*) {
      TKasa kasa(device, a->link.typ_kasy, a->wynik, a->link.timeout);
      if (a->kody) {
        kasa.OdczytajKodyListy(a->lista);
      } else {
        kasa.OdczytajTowaryListy(a->lista);
      }
    });
  });
}

}  // namespace varkel
