// The barcode line parser on arbitrary bytes: it either throws the number
// conversion error, reports exactly one error block, or gives a record that
// prints back to a line which parses to the same record.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "error/Error.h"
#include "records/Kod.h"
#include "tools/Exceptions.h"

namespace {

// What one parse left in the record.
struct Parsed {
  bool ok;
  uint16_t plu;
  std::string barcodes;
  bool del;
};

Parsed Parse(varkel::TKody& kody, const std::string& line) {
  const bool ok = kody.KodRozloz(0, line);
  return {ok, kody.NumerPLU(), kody.Kody(), kody.CzyDel()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Never written: the errors only need somewhere to go.
  varkel::TError blad("/nonexistent-varkel-fuzz/ERROR.PSN", varkel::TError::WithoutDescriptions{});
  varkel::TKody kody(nullptr, varkel::WaitTime(0));
  const std::string line(reinterpret_cast<const char*>(data), size);
  Parsed first{};
  try {
    first = Parse(kody, line);
  } catch (const varkel::EConvertError&) {
    if (!blad.Lines().empty()) std::abort();
    return 0;
  }
  if (!first.ok) {
    if (blad.Lines().empty()) std::abort();
    return 0;
  }
  if (!blad.Lines().empty()) std::abort();
  if (first.barcodes.find(';') != std::string::npos) std::abort();
  if (first.barcodes.find('\0') != std::string::npos) std::abort();  // the library would cut it there
  const std::string kody_tekst = kody.DajKody();
  if (kody_tekst.size() != first.barcodes.size() || kody_tekst.find('\n') != std::string::npos) std::abort();
  if (first.plu == 0) return 0;  // "0" is no goods number on a line

  const std::string printed =
      "\"" + std::to_string(first.plu) + "\",\"" + kody_tekst + "\",\"" + (first.del ? "K" : "") + "\"";
  const Parsed again = Parse(kody, printed);
  if (!again.ok || again.plu != first.plu || again.barcodes != first.barcodes || again.del != first.del) {
    std::abort();
  }
  return 0;
}
