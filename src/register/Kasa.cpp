#include "register/Kasa.h"

#include <array>
#include <utility>

#include "error/Error.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "posnet.h"
#include "tools/TextFile.h"

namespace varkel {

using platform::Ansi;
using platform::LocaleToAnsi;

TKasa::TKasa(void* aGlobalDevice, std::string aTypKasy, std::string aPlik, WaitTime aTimeOut)
    : TypKasy(std::move(aTypKasy)), Plik(std::move(aPlik)), TimeOut(aTimeOut), hGlobalDevice(aGlobalDevice) {
  TError::Current().addline("Kasa: " + NazwaModelu());
}

std::string TKasa::NazwaModelu() const {
  static constexpr std::array<std::pair<const char*, const char*>, 9> kModele = {{
      {"combo", "Combo"},
      {"neo", "Neo"},
      {"neoej", "Neo EJ"},
      {"neoxl", "Neo XL"},
      {"binhs", "Bingo HS"},
      {"binhe", "Bingo HS EJ"},
      {"binxl", "Bingo XL"},
      {"mobhs", "Mobile HS"},
      {"revox", "Revo"},
  }};
  for (const auto& [kod, nazwa] : kModele) {
    if (TypKasy == kod) return nazwa;
  }
  return {};
}

std::string TKasa::OpisBledu(int32_t NrBledu) const {
  const char* opis = POS_GetErrorString(static_cast<uint32_t>(NrBledu), "pl");
  if (opis == nullptr || *opis == '\0') return Ansi("Inny błąd");
  return opis;
}

bool TKasa::JestPlik(const char* funkcja) const {
  if (IsRegularFile(Plik)) return true;
  TError::Current().adderr(9000006, funkcja, "Plik: " + LocaleToAnsi(Plik));
  return false;
}

bool TKasa::Plik2Lista(std::vector<std::string>& lista, const char* funkcja) {
  lista.clear();
  if (!JestPlik(funkcja)) return false;
  lista = SplitLines(DecodeToAnsi(ReadWholeFile(Plik)));
  return true;
}

bool TKasa::Plik2ListaPLU() { return Plik2Lista(ListaPLU, "Plik2ListaPLU [K_13]"); }
bool TKasa::Plik2ListaKodow() { return Plik2Lista(ListaKodow, "Plik2ListaKodow [K_16]"); }

void TKasa::ListaPLU2Plik() {
  if (!ListaPLU.empty()) WriteLinesAtomically(Plik, ListaPLU);
}

void TKasa::ListaKodow2Plik() {
  if (!ListaKodow.empty()) WriteLinesAtomically(Plik, ListaKodow);
}

bool TKasa::JestPlikiemBledow() const {
  const std::string& bledy = TError::Current().FileName();
  return platform::SameFile(Plik, bledy) || FullPath(Plik) == FullPath(bledy);
}

void TKasa::OdczytDoPliku(const std::function<bool()>& read, void (TKasa::*zapisz)()) {
  if (JestPlikiemBledow()) {
    // Deleting it would take the run's own report with it.
    TError::Current().adderr(9000009, "OdczytDoPliku [K_27]",
                             "Plik: " + LocaleToAnsi(Plik) + Ansi(";to plik błędów programu, pozostawiony bez zmian"));
    return;
  }
  switch (platform::KindOf(Plik)) {
    case platform::FileKind::kRegular:
    case platform::FileKind::kSymlink:
      DeleteOwnFile(Plik);  // one that stays is replaced by a successful save
      break;
    case platform::FileKind::kOther:
      // A device, a FIFO or a socket is not ours to delete or replace. The
      // number 23 is shared with the LAN link's failed open; the function's
      // name tells the two apart.
      TError::Current().adderr(
          9000009, "OdczytDoPliku [K_23]",
          "Plik: " + LocaleToAnsi(Plik) + Ansi(";nie jest zwykłym plikiem, pozostawiony bez zmian"));
      return;
    case platform::FileKind::kMissing:
    case platform::FileKind::kDirectory:  // left alone; a save there fails as it always has
      break;
  }
  if (read()) (this->*zapisz)();
}

}  // namespace varkel
