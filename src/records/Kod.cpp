#include "records/Kod.h"

#include "platform/CodePage.h"
#include "records/ExchangeLine.h"
#include "tools/Tools.h"

namespace varkel {

using platform::Ansi;

namespace {

constexpr char kParseTag[] = "KodRozloz [D_1]";

}  // namespace

TKody::TKody(void* aGlobalDevice, WaitTime aTimeout) : hGlobalDevice(aGlobalDevice), Timeout(aTimeout) { Zeruj(); }

void TKody::Zeruj() {
  NrLinii = 0;
  PLU = 0;
  barcodes.clear();
  czy_del = false;
}

bool TKody::BladLinii(std::string_view komunikat) {
  return RejectLine(kParseTag, NrLinii, komunikat);
}

bool TKody::KodRozloz(int32_t aNrLinii, std::string_view linia) {
  Zeruj();
  NrLinii = aNrLinii;
  ExchangeLineReader reader(linia);

  const auto pole_plu = reader.Next();
  if (!pole_plu) return BladLinii(Ansi("brak znaków końca pola PLU (\",\")"));
  if (HoldsNul(*pole_plu)) return BladLinii(NulMessage(1, "numer PLU"));
  const int32_t numer = RecordNumberField(*pole_plu);
  // Cut to 16 bits, such a number would name another goods item.
  if (!Fits16Bits(numer)) return BladLinii(OutOfRangeMessage(1, "numer PLU"));
  PLU = static_cast<uint16_t>(numer);

  const auto pole_kodow = reader.Next();
  if (!pole_kodow) return BladLinii(Ansi("brak znaków końca pola kodów kreskowych (\",\")"));
  if (HoldsNul(*pole_kodow)) return BladLinii(NulMessage(2, "kody kreskowe"));
  barcodes = ReplaceAll(*pole_kodow, ";", "\n");

  const auto rodzaj = reader.Last();
  if (!rodzaj) return BladLinii(Ansi("brak znaku końca pola oreślającego rodzaj rekordu (\")"));
  if (HoldsNul(*rodzaj)) return BladLinii(NulMessage(3, "rodzaj rekordu"));
  czy_del = *rodzaj == "K";
  return true;
}

std::string TKody::DajKody() const { return ReplaceAll(barcodes, "\n", ";"); }

}  // namespace varkel
