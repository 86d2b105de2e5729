// TOpak's requests: write, delete, existence check and the two walks.
#include <array>

#include "hlapi.h"
#include "link/DeviceRequest.h"
#include "link/RecordRead.h"
#include "records/Opakowanie.h"

namespace varkel {
namespace {

// The constant of every packaging read request.
constexpr uint32_t kC49 = 49;

}  // namespace

bool TOpak::PrzeniesDoKasy() {
  if (!czy_del) return DodajDoKasy();
  // Nothing to delete when the register says it does not hold it; when it
  // could not be asked, the upload stops, reported.
  bool BezBledu = true;
  // Three outcomes: a status of 0 leads to the delete, whose result is returned; 903 gives false
  // with BezBledu still true, so the line counts as done; a wait that times out clears BezBledu,
  // and the method returns false.
  if (JestWKasie(BezBledu)) return UsunZKasy();
  return BezBledu;
}

std::string TOpak::SzczegolyZapisu() const {
  return ", Nr linii: " + std::to_string(int64_t{NrLinii} + 1) + ", Opakowanie nr: " + std::to_string(PLU);
}

bool TOpak::DodajDoKasy() {
  return SendRequest(
      [this](void** request) {
        return POSS_PackIns(hGlobalDevice, request, PLU, nazwa.c_str(), barcode.c_str(), cena.c_str(),
                            ilosc_min.c_str(), cena_sztywna, czy_nadpisac, czy_niezerowy, 0);
      },
      Timeout,
      {"POSS_PackIns,POS_WaitForRequestCompleted [O_4]", "POSS_PackIns,POS_WaitForRequestCompleted [O_3]",
       "POSS_PackIns,POS_WaitForRequestCompleted [O_2]"},
      SzczegolyZapisu());
}

bool TOpak::UsunZKasy() {
  return SendRequest([this](void** request) { return POSS_PackDel(hGlobalDevice, request, PLU, 1, 1, 0); }, Timeout,
                     {"POSS_PackDel [O_7]", "POSS_PackDel [O_6]", "POSS_PackDel [O_5]"}, SzczegolyZapisu());
}

bool TOpak::JestWKasie(bool& BezBledu) {
  return RecordExists([this](void** request) { return POSS_PackRead(hGlobalDevice, request, PLU, kC49); }, Timeout,
                      {"POSS_PackRead [O_14]", "POSS_PackRead [O_15]", "POSS_PackRead [O_16]"}, SzczegolyZapisu(),
                      BezBledu);
}

// Reads one record of the sales walk; which packaging it belongs to is known only from the answer.
// False with BezBledu true means that the walk has ended, false with BezBledu false that a failure
// was reported.
bool TOpak::SprzedazZKasy(bool& BezBledu) {
  Zeruj();
  uint16_t numer = 0;
  std::array<char, HLAPI_TEXT_SIZE> ilosc_sp{}, ilosc_zwr{}, wartosc_sp_buf{}, wartosc_zwr_buf{}, piaty{};
  const bool odczytano =
      ReadNextRecord([this](void** request) { return POSS_PackStatRead(hGlobalDevice, request, 0, 0, kC49); },
                     [&](void* request) {
                       // piaty only gives the fifth text a place to go; it is not kept.
                       POSG_PackStatRead(request, &numer, ilosc_sp.data(), ilosc_zwr.data(), wartosc_sp_buf.data(),
                                         wartosc_zwr_buf.data(), piaty.data());
                     },
                     Timeout, {"POSS_PackStatRead [O_13]", "POSG_PackStatRead [O_11]", "POSS_PackStatRead [O_12]"},
                     StatusBits::kAll32, "", BezBledu);
  if (!odczytano) return false;
  // The fields are filled only here, because the status read after the fetch can still fail the
  // record.
  PLU = numer;
  Ilosc_sp = BufferText(ilosc_sp);
  Ilosc_zwr = BufferText(ilosc_zwr);
  wartosc_sp = BufferText(wartosc_sp_buf);
  wartosc_zwr = BufferText(wartosc_zwr_buf);
  return true;
}

bool TOpak::PLUZKasy(bool& BezBledu) {
  Zeruj();
  uint16_t numer = 0;
  std::array<char, HLAPI_TEXT_SIZE> nazwa_buf{}, cena_buf{}, ilosc_min_buf{};
  std::array<char, HLAPI_BARCODE_SIZE> barcode_buf{};
  uint8_t sztywna = 0;
  // Only the low 16 bits of a status count in this walk: 4391887 is seen as 975 and still ends it,
  // and 65536 would pass as 0, where the sales walk would report it.
  const bool odczytano =
      ReadNextRecord([this](void** request) { return POSS_PackRead(hGlobalDevice, request, 0, kC49); },
                     [&](void* request) {
                       POSG_PackRead(request, &numer, nazwa_buf.data(), barcode_buf.data(), cena_buf.data(),
                                     ilosc_min_buf.data(), &sztywna);
                     },
                     Timeout, {"POSS_PackRead [O_10]", "POSG_PackRead [O_8]", "POSS_PackRead [O_9]"},
                     StatusBits::kLow16, "Opakowanie nr: " + std::to_string(PLU), BezBledu);
  if (!odczytano) return false;
  PLU = numer;
  nazwa = BufferText(nazwa_buf);
  barcode = BufferText(barcode_buf);
  cena = BufferText(cena_buf);
  ilosc_min = BufferText(ilosc_min_buf);
  cena_sztywna = sztywna;
  return true;
}

}  // namespace varkel
