// TPLU's requests: write, delete, existence check and the two walks.
#include <cstring>

#include "error/Error.h"
#include "hlapi.h"
#include "link/DeviceRequest.h"
#include "records/PLU.h"

namespace varkel {
namespace {

// A fetched text buffer: up to its first zero byte, or whole when the
// library filled it to the brim.
template <size_t N>
std::string Bufor(const char (&bufor)[N]) {
  // strnlen stops at N, so a buffer without a zero byte is not read past its end.
  return std::string(bufor, strnlen(bufor, N));
}

// The flag and the constant of every PLU read request.
constexpr uint8_t kOdczytPLU = 1;
constexpr uint32_t k49 = 49;

}  // namespace

bool TPLU::PrzeniesDoKasy() {
  // A write goes straight to the insert request; the register is asked about the PLU just before a
  // deletion.
  if (!czy_del) return DodajDoKasy();
  // A PLU the register does not hold is already deleted.
  return JestWKasie() ? UsunZKasy() : true;
}

// The text starts with its own comma. Index 4 with PLU 7 gives ", Nr linii: 5, PLU: 7".
std::string TPLU::SzczegolyZapisu() const {
  return ", Nr linii: " + std::to_string(NrLinii + 1) + ", PLU: " + std::to_string(PLU);
}

// The three tags belong, in this order, to a request that did not start, a wait that failed and a
// final status that is not zero. UsunZKasy passes its tags in the same order.
bool TPLU::DodajDoKasy() {
  return SendRequest(
      [this](void** request) {
        // Most of these arguments are plain 16-bit numbers, so two swapped ones would still
        // compile and, for example, send the group as the VAT rate.
        return POSS_PLUIns(hGlobalDevice, request, PLU, nazwa.c_str(), barcode.c_str(), cena.c_str(),
                           ilosc_min.c_str(), nr_opak, nr_MU, nr_rabatu, numer_grupy, nr_VAT, format_ilosci,
                           cena_sztywna, czy_rabat, czy_notatnik, czy_nadpisac, czy_nadpisac_zerowy, 0);
      },
      static_cast<uint32_t>(Timeout), {"POSS_PLUIns [L_4]", "POSS_PLUIns [L_3]", "POSS_PLUIns [L_2]"},
      SzczegolyZapisu());
}

bool TPLU::UsunZKasy() {
  return SendRequest([this](void** request) { return POSS_PLUDel(hGlobalDevice, request, PLU, 1, 1, 0); },
                     static_cast<uint32_t>(Timeout),
                     {"POSS_PLUDel [L_6]", "POSS_PLUDel [L_5]", "POSS_PLUDel [PLU_5]"}, SzczegolyZapisu());
}

bool TPLU::JestWKasie() {
  // Any failure counts as "not held": the deletion then has nothing to do.
  DeviceRequest request;
  if (Low16(request.Start([this](void** r) { return POSS_PLURead(hGlobalDevice, r, PLU, kOdczytPLU, k49); })) !=
      0) {
    return false;
  }
  if (!request.Wait(static_cast<uint32_t>(Timeout))) return false;
  return Low16(request.Status()) == 0;
}

// BezBledu starts as true, so the paths that meet the end of the list simply return false; blad is
// what turns it to false. The record keeps its reset values until the last status check has
// passed.
bool TPLU::PLUZKasy(bool& BezBledu) {
  BezBledu = true;
  Zeruj();
  // The walk's statuses are judged, and reported, by their low 16 bits.
  auto blad = [&](const char* funkcja, uint32_t status) {
    // PLU is still 0 whenever this runs, so the details read "PLU: 0". A status of 65539 is
    // reported as 3.
    TError::Current().adderr(static_cast<int32_t>(Low16(status)), funkcja, "PLU: " + std::to_string(PLU));
    BezBledu = false;
    return false;
  };
  DeviceRequest request;
  // Number 0 asks for the next record of the walk. Other start results are not judged here: after
  // a start result of 5 the wait still runs, and the later status decides.
  if (request.Start([this](void** r) { return POSS_PLURead(hGlobalDevice, r, 0, kOdczytPLU, k49); }) ==
      kNoMoreRecords) {
    return false;
  }
  if (!request.Wait(static_cast<uint32_t>(Timeout))) return blad("POSG_PLURead [L_9]", request.Status());
  const uint32_t status = Low16(request.Status());
  // The low 16 bits of 4391887 are 975, so that status ends the walk here too.
  if (status == kEnd903 || status == kEnd975) return false;
  if (status != 0) return blad("POSG_PLURead [l_8]", request.Status());

  uint16_t numer = 0;
  char nazwa_[HLAPI_TEXT_SIZE] = {};
  char barcode_[HLAPI_BARCODE_SIZE] = {};
  char cena_[HLAPI_TEXT_SIZE] = {};
  char ilosc_min_[HLAPI_TEXT_SIZE] = {};
  // The call needs a place for every value, but the b-numbered bytes and reszta are dropped.
  uint8_t b7 = 0, opak = 0, b9 = 0, vat = 0, b11 = 0, sztywna = 0, b13 = 0, b14 = 0, grupa = 0;
  unsigned char reszta[HLAPI_REST_SIZE] = {};
  POSG_PLURead(request.Handle(), &numer, nazwa_, barcode_, cena_, ilosc_min_, &b7, &opak, &b9, &vat, &b11,
               &sztywna, &b13, &b14, &grupa, reszta);
  // Taking the answer can fail by itself, so the status is read again before any field is stored.
  const uint32_t po_pobraniu = request.Status();
  if (Low16(po_pobraniu) != 0) return blad("POSG_PLURead [L_7]", po_pobraniu);

  PLU = numer;
  nazwa = Bufor(nazwa_);
  barcode = Bufor(barcode_);
  cena = Bufor(cena_);
  ilosc_min = Bufor(ilosc_min_);
  // These four arrive as single bytes, so a fetched value is at most 255, while an upload line may
  // carry up to 65535.
  nr_opak = opak;
  cena_sztywna = sztywna;
  numer_grupy = grupa;
  nr_VAT = vat;
  return true;
}

bool TPLU::SprzedazZKasy(bool& BezBledu) {
  BezBledu = true;
  Zeruj();
  // The sales walk's statuses are judged, and reported, as whole values.
  auto blad = [&](const char* funkcja, uint32_t status) {
    // Nothing is cut off here: 65536 + 903 is reported as an error, although the price list walk
    // would take it for an end.
    TError::Current().adderr(static_cast<int32_t>(status), funkcja, "");
    BezBledu = false;
    return false;
  };
  DeviceRequest request;
  if (request.Start([this](void** r) { return POSS_PLUStatRead(hGlobalDevice, r, 0, 0, k49); }) ==
      kNoMoreRecords) {
    return false;
  }
  if (!request.Wait(static_cast<uint32_t>(Timeout))) return blad("POSS_PLUStatRead [L_12]", request.Status());
  const uint32_t status = request.Status();
  // kNoMoreRecords has to be named here because the whole value is compared, not its low 16 bits.
  if (status == kNoMoreRecords || status == kEnd903 || status == kEnd975) return false;
  if (status != 0) return blad("POSS_PLUStatRead [L_11]", request.Status());

  uint16_t numer = 0;
  char wartosc_[HLAPI_TEXT_SIZE] = {};
  char ilosc_[HLAPI_TEXT_SIZE] = {};
  char tekst5[HLAPI_TEXT_SIZE] = {};
  char tekst6[HLAPI_TEXT_SIZE] = {};
  // The last two texts are taken because the call delivers them, and then dropped.
  POSG_PLUStatRead(request.Handle(), &numer, wartosc_, ilosc_, tekst5, tekst6);
  const uint32_t po_pobraniu = request.Status();
  if (po_pobraniu != 0) return blad("POSG_PLUStatRead [L_01]", po_pobraniu);

  // Just three fields are filled; the price, for one, stays at its reset text "0" and is printed
  // that way.
  PLU = numer;
  wartosc = Bufor(wartosc_);
  Ilosc = Bufor(ilosc_);
  return true;
}

}  // namespace varkel
