// The PLU list parser of varkel-read on arbitrary file bytes: it either
// reports exactly one error block and gives no list, or reports nothing and
// gives each number once, within the register's goods numbers, at lines in
// file order; the numbers written back one a line parse to the same list.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "error/Error.h"
#include "records/PLUList.h"
#include "tools/TextFile.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Never written: the errors only need somewhere to go.
  varkel::TError blad("/nonexistent-varkel-fuzz/ERROR.PSN", varkel::TError::WithoutDescriptions{});
  const std::vector<std::string> linie =
      varkel::SplitLines(varkel::DecodeToAnsi(std::string(reinterpret_cast<const char*>(data), size)));
  std::vector<varkel::ListedPLU> lista;
  if (!varkel::PLUListRozloz(linie, "fuzz", lista)) {
    Check(!blad.Lines().empty() && lista.empty());
    return 0;
  }
  Check(blad.Lines().empty());
  std::set<uint16_t> seen;
  int32_t previous = -1;
  std::vector<std::string> printed;
  for (const varkel::ListedPLU& item : lista) {
    Check(item.PLU != 0 && seen.insert(item.PLU).second);
    Check(item.NrLinii > previous && static_cast<size_t>(item.NrLinii) < linie.size());
    previous = item.NrLinii;
    printed.push_back(std::to_string(item.PLU));
  }
  std::vector<varkel::ListedPLU> again;
  Check(varkel::PLUListRozloz(printed, "fuzz", again) && again.size() == lista.size());
  for (size_t i = 0; i < again.size(); ++i) {
    Check(again[i].PLU == lista[i].PLU && again[i].NrLinii == static_cast<int32_t>(i));
  }
  return 0;
}
