// Parsing a goods (PLU) line from arbitrary bytes: it parses, reports exactly
// one error block, or throws the conversion error, and nothing else; a parsed
// record printed and read back is the same record.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "error/Error.h"
#include "records/PLU.h"
#include "tools/Exceptions.h"

namespace {

bool SameRecord(const varkel::TPLU& a, const varkel::TPLU& b) {
  return a.PLU == b.PLU && a.nazwa == b.nazwa && a.barcode == b.barcode && a.cena == b.cena &&
         a.cena_sztywna == b.cena_sztywna && a.numer_grupy == b.numer_grupy && a.nr_VAT == b.nr_VAT &&
         a.nr_opak == b.nr_opak;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Without device descriptions the error file needs no posnet_pl.lng; it is
  // never written, since Destroy is not called. One per input, so that the
  // recorded lines do not pile up.
  varkel::TError blad("/nonexistent/ERROR.PSN", varkel::TError::WithoutDescriptions{});
  const std::string line(reinterpret_cast<const char*>(data), size);

  varkel::TPLU plu(nullptr, varkel::WaitTime(0));
  const size_t before = blad.Lines().size();
  bool parsed = false;
  try {
    parsed = plu.PLURozloz(3, line);
  } catch (const varkel::EConvertError&) {
    if (blad.Lines().size() != before) std::abort();
    return 0;
  }
  // A refused line is one block: heading, function, description, blank line,
  // details.
  if (blad.Lines().size() != before + (parsed ? 0 : 5)) std::abort();
  if (!parsed) return 0;
  // The library would take a text with a NUL byte cut short.
  for (const std::string* text : {&plu.nazwa, &plu.barcode, &plu.cena}) {
    if (text->find('\0') != std::string::npos) std::abort();
  }

  if (plu.PLU2Text(true) != "\"" + std::to_string(plu.PLU) + "\"") std::abort();
  const bool plain = plu.nazwa.find('"') == std::string::npos && plu.barcode.find('"') == std::string::npos &&
                     plu.cena.find('"') == std::string::npos;
  // PLU 0 (written "0x0", say) prints as "0", which is no PLU number.
  if (!plain || plu.PLU == 0) return 0;
  varkel::TPLU again(nullptr, varkel::WaitTime(0));
  if (!again.PLURozloz(0, plu.PLU2Text(false) + ",\"\"") || !SameRecord(plu, again)) std::abort();
  return 0;
}
