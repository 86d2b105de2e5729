// The packaging line parser: any line is taken, refused with exactly one
// error block, or ends in EConvertError with nothing recorded. A line taken
// (item 0 aside) and printed back as a packaging line parses to the same
// record.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "error/Error.h"
#include "fakedevice/FakeDevice.h"
#include "records/ExchangeLine.h"
#include "records/Opakowanie.h"
#include "tools/Exceptions.h"
#include "tools/Tools.h"

namespace {

bool InScratchDir() {
  char tmpl[] = "/tmp/varkel-fuzz-packaging-XXXXXX";
  return mkdtemp(tmpl) != nullptr && chdir(tmpl) == 0;
}

std::string PrintedBack(const varkel::TOpak& opak) {
  return varkel::JoinFields({std::to_string(opak.PLU), varkel::ConvertPolishChars(opak.nazwa, 3, 2), opak.barcode,
                             opak.cena, "", "", opak.cena_sztywna == 1 ? "1" : "0", "", "", "", "",
                             opak.czy_del ? "K" : ""});
}

bool SameRecord(const varkel::TOpak& a, const varkel::TOpak& b) {
  return a.PLU == b.PLU && a.nazwa == b.nazwa && a.barcode == b.barcode && a.cena == b.cena &&
         a.cena_sztywna == b.cena_sztywna && a.czy_del == b.czy_del;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = InScratchDir();
  if (!ready) return 0;
  const std::string line(reinterpret_cast<const char*>(data), size);
  varkel::TError blad("ERROR.PSN", varkel::TError::WithoutDescriptions{});
  varkel::TOpak opak(fake::DeviceHandle(), varkel::WaitTime(1000));
  bool taken = false;
  try {
    taken = opak.PLURozloz(0, line);
  } catch (const varkel::EConvertError&) {
    if (!blad.Lines().empty()) std::abort();
    return 0;
  }
  if (!taken) {
    // Heading, tag, description, blank line, one details line.
    if (blad.Lines().size() != 5 || blad.Lines()[1] != "Funkcja: PLURozloz [O_1]") std::abort();
    return 0;
  }
  if (!blad.Lines().empty()) std::abort();
  // The library would take a text with a NUL byte cut short.
  for (const std::string* text : {&opak.nazwa, &opak.barcode, &opak.cena}) {
    if (text->find('\0') != std::string::npos) std::abort();
  }
  // Item 0 prints as "0", which the parser takes for an empty number; only a
  // blank behind its zeros lets it in at all.
  if (opak.PLU == 0) return 0;
  varkel::TOpak again(fake::DeviceHandle(), varkel::WaitTime(1000));
  if (!again.PLURozloz(0, PrintedBack(opak)) || !SameRecord(opak, again)) std::abort();
  return 0;
}
