#include "records/Kod.h"

#include "records/ExchangeLine.h"
#include "tools/Tools.h"

namespace varkel {

TKody::TKody(void* aGlobalDevice, WaitTime aTimeout) : hGlobalDevice(aGlobalDevice), Timeout(aTimeout) { Zeruj(); }

void TKody::Zeruj() {
  NrLinii = 0;
  PLU = 0;
  barcodes.clear();
  czy_del = false;
}

bool TKody::KodRozloz(int32_t aNrLinii, std::string_view linia) {
  Zeruj();
  NrLinii = aNrLinii;
  static constexpr FieldRule<TKody> kPola[] = {
      {.missing = "brak znaków końca pola PLU (\",\")",
       .name = "numer PLU",
       .number = RecordNumberField,
       .into = &TKody::PLU},
      {.missing = "brak znaków końca pola kodów kreskowych (\",\")",
       .name = "kody kreskowe",
       .take = [](TKody& r, std::string_view f) { r.barcodes = ReplaceAll(f, ";", "\n"); }},
      {.missing = "brak znaku końca pola oreślającego rodzaj rekordu (\")",
       .name = "rodzaj rekordu",
       .take = [](TKody& r, std::string_view f) { r.czy_del = DeleteField(f); }},
  };
  return ReadFields("KodRozloz [D_1]", kPola, NrLinii, linia, *this);
}

std::string TKody::DajKody() const { return ReplaceAll(barcodes, "\n", ";"); }

}  // namespace varkel
