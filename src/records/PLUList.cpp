#include "records/PLUList.h"

#include <algorithm>

#include "platform/CodePage.h"
#include "records/ExchangeLine.h"
#include "tools/Tools.h"

namespace varkel {
namespace {

constexpr uint32_t kNajwiekszyPLU = 65535;

// The number of a line, or 0 when it is none of the register's goods
// numbers; `komunikat` then says why.
uint32_t NumerLinii(const std::string& tekst, std::string& komunikat) {
  if (!std::all_of(tekst.begin(), tekst.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    komunikat = platform::Ansi("numer PLU nie jest liczbą dziesiętną");
    return 0;
  }
  uint32_t numer = 0;
  for (char c : tekst) {
    numer = numer * 10 + static_cast<uint32_t>(c - '0');
    if (numer > kNajwiekszyPLU) break;  // no longer digits can bring it back
  }
  if (numer == 0 || numer > kNajwiekszyPLU) {
    komunikat = "numer PLU poza zakresem 1..65535";
    return 0;
  }
  return numer;
}

}  // namespace

bool PLUListRozloz(const std::vector<std::string>& linie, const char* tag, std::vector<ListedPLU>& lista) {
  lista.clear();
  std::vector<bool> podany(kNajwiekszyPLU + 1);
  for (size_t i = 0; i < linie.size(); ++i) {
    const std::string tekst = TrimSpaces(linie[i]);
    if (tekst.empty()) continue;
    std::string komunikat;
    const uint32_t numer = NumerLinii(tekst, komunikat);
    if (numer == 0) {
      lista.clear();
      return RejectLine(tag, static_cast<int32_t>(i), komunikat);
    }
    if (podany[numer]) continue;
    podany[numer] = true;
    lista.push_back({static_cast<int32_t>(i), static_cast<uint16_t>(numer)});
  }
  return true;
}

}  // namespace varkel
