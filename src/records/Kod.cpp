/*
 * Parses a barcode line into the record and gives its barcodes back in file form. KodRozloz has
 * ReadFields run a rule table built at compile time; DajKody reverses the separator swap made
 * there.
 */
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
  // ReadFields leaves the fields after a refused one untouched, so without this they would keep
  // the previous line's values.
  Zeruj();
  NrLinii = aNrLinii;
  static constexpr FieldRule<TKody> kReguly[] = {
      {.field = barcodes::kPlu, .number = RecordNumberField, .into = &TKody::PLU},
      {.field = barcodes::kCodes,
       .take = [](TKody& r, std::string_view f) { r.barcodes = ReplaceAll(f, barcodes::kCodeSeparator, "\n"); }},
      {.field = barcodes::kDelete, .take = [](TKody& r, std::string_view f) { r.czy_del = DeleteField(f); }},
  };
  static constexpr auto kPola = RulesByPosition<TKody, barcodes::kFields>(kReguly);
  return ReadFields("KodRozloz [D_1]", kPola, NrLinii, linia, *this);
}

std::string TKody::DajKody() const { return ReplaceAll(barcodes, "\n", barcodes::kCodeSeparator); }

}  // namespace varkel
