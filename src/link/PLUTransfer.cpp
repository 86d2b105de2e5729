// TPLU's requests: write, delete, existence check and the two walks.
#include <array>

#include "error/Error.h"
#include "hlapi.h"
#include "link/DeviceRequest.h"
#include "link/RecordRead.h"
#include "records/PLU.h"

namespace varkel {
namespace {

// The flag and the constant of every PLU read request.
constexpr uint8_t kOdczytPLU = 1;
// The sales walk's request takes it as well.
constexpr uint32_t k49 = 49;

}  // namespace

bool TPLU::PrzeniesDoKasy() {
  if (!czy_del) return DodajDoKasy();
  // A PLU the register says it does not hold is already deleted; one it
  // could not be asked about stops the upload, reported.
  bool BezBledu = true;
  // When JestWKasie returns false, BezBledu decides: a status of 975 keeps it true, and the line
  // counts as done with no delete sent; a status of 3 is one of the library's own and turns it
  // false.
  if (JestWKasie(BezBledu)) return UsunZKasy();
  return BezBledu;
}

std::string TPLU::SzczegolyZapisu() const {
  return ", Nr linii: " + std::to_string(NrLinii + 1) + ", PLU: " + std::to_string(PLU);
}

bool TPLU::DodajDoKasy() {
  return SendRequest(
      [this](void** request) {
        return POSS_PLUIns(hGlobalDevice, request, PLU, nazwa.c_str(), barcode.c_str(), cena.c_str(), ilosc_min.c_str(),
                           nr_opak, nr_MU, nr_rabatu, numer_grupy, nr_VAT, format_ilosci, cena_sztywna, czy_rabat,
                           czy_notatnik, czy_nadpisac, czy_nadpisac_zerowy, 0);
      },
      Timeout, {"POSS_PLUIns [L_4]", "POSS_PLUIns [L_3]", "POSS_PLUIns [L_2]"}, SzczegolyZapisu());
}

bool TPLU::UsunZKasy() {
  return SendRequest([this](void** request) { return POSS_PLUDel(hGlobalDevice, request, PLU, 1, 1, 0); }, Timeout,
                     {"POSS_PLUDel [L_6]", "POSS_PLUDel [L_5]", "POSS_PLUDel [PLU_5]"}, SzczegolyZapisu());
}

// Only whether the record exists matters here, so the answer is not fetched and this object's
// fields stay as they were for the upload.
bool TPLU::JestWKasie(bool& BezBledu) {
  return RecordExists([this](void** r) { return POSS_PLURead(hGlobalDevice, r, PLU, kOdczytPLU, k49); }, Timeout,
                      {"POSS_PLURead [L_13]", "POSS_PLURead [L_14]", "POSS_PLURead [L_15]"}, SzczegolyZapisu(),
                      BezBledu);
}

void TPLU::PobierzPLU(void* request) {
  uint16_t numer = 0;
  std::array<char, HLAPI_TEXT_SIZE> nazwa_{};
  std::array<char, HLAPI_BARCODE_SIZE> barcode_{};
  std::array<char, HLAPI_TEXT_SIZE> cena_{};
  std::array<char, HLAPI_TEXT_SIZE> ilosc_min_{};
  uint8_t b7 = 0, opak = 0, b9 = 0, vat = 0, b11 = 0, sztywna = 0, b13 = 0, b14 = 0, grupa = 0;
  std::array<unsigned char, HLAPI_REST_SIZE> reszta{};
  POSG_PLURead(request, &numer, nazwa_.data(), barcode_.data(), cena_.data(), ilosc_min_.data(), &b7, &opak, &b9, &vat,
               &b11, &sztywna, &b13, &b14, &grupa, reszta.data());
  PLU = numer;
  nazwa = BufferText(nazwa_);
  barcode = BufferText(barcode_);
  cena = BufferText(cena_);
  ilosc_min = BufferText(ilosc_min_);
  nr_opak = opak;
  cena_sztywna = sztywna;
  numer_grupy = grupa;
  nr_VAT = vat;
}

bool TPLU::PLUZKasy(bool& BezBledu) {
  Zeruj();
  // The walk's statuses are judged, and reported, by their low 16 bits.
  const bool odczytano = ReadNextRecord([this](void** r) { return POSS_PLURead(hGlobalDevice, r, 0, kOdczytPLU, k49); },
                                        [this](void* request) { PobierzPLU(request); }, Timeout,
                                        {"POSG_PLURead [L_9]", "POSG_PLURead [L_7]", "POSG_PLURead [l_8]"},
                                        StatusBits::kLow16, "PLU: " + std::to_string(PLU), BezBledu);
  if (!odczytano) Zeruj();  // a fetch that the status then failed leaves nothing behind
  return odczytano;
}

bool TPLU::PLUZKasy(uint16_t numer, int32_t aNrLinii, bool& BezBledu) {
  Zeruj();
  NrLinii = aNrLinii;
  PLU = numer;
  // The list's own tags: the steps are those of the check before a delete.
  const bool jest = RecordExists([this](void** r) { return POSS_PLURead(hGlobalDevice, r, PLU, kOdczytPLU, k49); },
                                 Timeout, {"POSS_PLURead [R_5]", "POSS_PLURead [R_6]", "POSS_PLURead [R_7]"},
                                 SzczegolyZapisu(), BezBledu, [this](void* request) { PobierzPLU(request); });
  PLU = numer;
  return jest;
}

// Unlike in PLUZKasy, a status of 65536 is not taken for 0 here but reported, and 4391887 ends the
// walk as itself, not as 975.
bool TPLU::SprzedazZKasy(bool& BezBledu) {
  Zeruj();
  uint16_t numer = 0;
  std::array<char, HLAPI_TEXT_SIZE> wartosc_{};
  std::array<char, HLAPI_TEXT_SIZE> ilosc_{};
  std::array<char, HLAPI_TEXT_SIZE> tekst5{};
  std::array<char, HLAPI_TEXT_SIZE> tekst6{};
  // The sales walk's statuses are judged, and reported, as whole values.
  const bool odczytano =
      ReadNextRecord([this](void** r) { return POSS_PLUStatRead(hGlobalDevice, r, 0, 0, k49); },
                     [&](void* request) {
                       // wartosc_ is passed before ilosc_; both are text buffers of one size, so
                       // the compiler would accept them swapped. The last two texts are not kept.
                       POSG_PLUStatRead(request, &numer, wartosc_.data(), ilosc_.data(), tekst5.data(), tekst6.data());
                     },
                     Timeout, {"POSS_PLUStatRead [L_12]", "POSG_PLUStatRead [L_01]", "POSS_PLUStatRead [L_11]"},
                     StatusBits::kAll32, "", BezBledu);
  if (!odczytano) return false;
  PLU = numer;
  wartosc = BufferText(wartosc_);
  Ilosc = BufferText(ilosc_);
  return true;
}

}  // namespace varkel
