#include "records/Opakowanie.h"

#include <array>

#include "hlapi.h"
#include "link/DeviceRequest.h"
#include "link/RecordRead.h"
#include "platform/CodePage.h"
#include "records/ExchangeLine.h"
#include "tools/Tools.h"

namespace varkel {

using platform::Ansi;

namespace {

constexpr int kPola = 12;

// What is missing when the end of field 1..12 is not found (UTF-8 here,
// Windows-1250 in the error file).
constexpr std::array<const char*, kPola> kBrakPola = {
    "brak numeru PLU",
    "brak nazwy towaru",
    "brak kodu kreskowego towaru",
    "brak ceny towaru",
    "brak pola nr 5",
    "brak pola nr 6",
    "brak okreslenia rodzaju ceny: zanknięta/otwarta",
    "brak pola nr 8",
    "brak pola nr 9",
    "brak pola nr 10",
    "brak pola nr 11",
    "brak okreslenia sposobu aktualizacji rekordu",
};

// What field 1..12 is, for the messages that name it; empty for the
// fields that are not read. UTF-8 here.
constexpr std::array<const char*, kPola> kNazwaPola = {
    "numer opakowania", "nazwa opakowania", "kod kreskowy", "cena", "", "", "rodzaj ceny", "", "", "", "",
    "sposób aktualizacji rekordu",
};

constexpr uint32_t kC49 = 49;

}  // namespace

TOpak::TOpak(void* aGlobalDevice, int32_t aTimeout) : hGlobalDevice(aGlobalDevice), Timeout(aTimeout) { Zeruj(); }

void TOpak::Zeruj() {
  NrLinii = 0;
  PLU = 0;
  nazwa.clear();
  barcode.clear();
  cena = "0";
  ilosc_min = "0";
  cena_sztywna = 0;
  czy_nadpisac = 1;
  czy_niezerowy = 1;
  czy_del = false;
  wartosc_sp.clear();
  Ilosc_sp.clear();
  wartosc_zwr.clear();
  Ilosc_zwr.clear();
}

bool TOpak::PLURozloz(int32_t aNrLinii, std::string_view linia) {
  Zeruj();
  NrLinii = aNrLinii;
  const auto odrzuc = [this](const std::string& komunikat) { return RejectLine("PLURozloz [O_1]", NrLinii, komunikat); };
  ExchangeLineReader reader(linia);
  for (int nr = 1; nr <= kPola; ++nr) {
    const std::optional<std::string> pole = nr < kPola ? reader.Next() : reader.Last();
    if (!pole) return odrzuc(Ansi(kBrakPola[nr - 1]));
    if (HoldsNul(*pole)) return odrzuc(NulMessage(nr, kNazwaPola[nr - 1]));
    switch (nr) {
      case 1: {
        // Cut to 16 bits, 65537 would reach the register as item 1.
        const int32_t numer = RecordNumberField(*pole);
        if (!Fits16Bits(numer)) return odrzuc(OutOfRangeMessage(1, "numer opakowania"));
        PLU = static_cast<uint16_t>(numer);
        break;
      }
      case 2: nazwa = ConvertPolishChars(*pole, kCp852, kCp1250); break;
      case 3: barcode = *pole; break;
      case 4: cena = pole->empty() ? "0" : *pole; break;
      case 7: cena_sztywna = *pole == "1" ? 1 : 0; break;
      case 12: czy_del = *pole == "K"; break;
      default: break;  // the goods line's fields: present, not used here
    }
  }
  return true;
}

std::string TOpak::PLU2Text() const {
  return JoinFields({std::to_string(PLU), ConvertPolishChars(nazwa, kCp1250, kCp852), barcode, cena, Ilosc_sp,
                     wartosc_sp, std::to_string(cena_sztywna), Ilosc_zwr, wartosc_zwr, "", ""});
}

bool TOpak::PrzeniesDoKasy() {
  if (!czy_del) return DodajDoKasy();
  // Nothing to delete when the register says it does not hold it; when it
  // could not be asked, the upload stops, reported.
  bool BezBledu = true;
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
      static_cast<uint32_t>(Timeout),
      {"POSS_PackIns,POS_WaitForRequestCompleted [O_4]", "POSS_PackIns,POS_WaitForRequestCompleted [O_3]",
       "POSS_PackIns,POS_WaitForRequestCompleted [O_2]"},
      SzczegolyZapisu());
}

bool TOpak::UsunZKasy() {
  return SendRequest([this](void** request) { return POSS_PackDel(hGlobalDevice, request, PLU, 1, 1, 0); },
                     static_cast<uint32_t>(Timeout), {"POSS_PackDel [O_7]", "POSS_PackDel [O_6]", "POSS_PackDel [O_5]"},
                     SzczegolyZapisu());
}

bool TOpak::JestWKasie(bool& BezBledu) {
  return RecordExists([this](void** request) { return POSS_PackRead(hGlobalDevice, request, PLU, kC49); },
                      static_cast<uint32_t>(Timeout),
                      {"POSS_PackRead [O_14]", "POSS_PackRead [O_15]", "POSS_PackRead [O_16]"}, SzczegolyZapisu(),
                      BezBledu);
}

bool TOpak::SprzedazZKasy(bool& BezBledu) {
  Zeruj();
  uint16_t numer = 0;
  std::array<char, HLAPI_TEXT_SIZE> ilosc_sp{}, ilosc_zwr{}, wartosc_sp_buf{}, wartosc_zwr_buf{}, piaty{};
  const bool odczytano = ReadNextRecord(
      [this](void** request) { return POSS_PackStatRead(hGlobalDevice, request, 0, 0, kC49); },
      [&](void* request) {
        POSG_PackStatRead(request, &numer, ilosc_sp.data(), ilosc_zwr.data(), wartosc_sp_buf.data(),
                          wartosc_zwr_buf.data(), piaty.data());
      },
      static_cast<uint32_t>(Timeout),
      {"POSS_PackStatRead [O_13]", "POSG_PackStatRead [O_11]", "POSS_PackStatRead [O_12]"}, StatusBits::kAll32, "",
      BezBledu);
  if (!odczytano) return false;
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
  const bool odczytano = ReadNextRecord(
      [this](void** request) { return POSS_PackRead(hGlobalDevice, request, 0, kC49); },
      [&](void* request) {
        POSG_PackRead(request, &numer, nazwa_buf.data(), barcode_buf.data(), cena_buf.data(), ilosc_min_buf.data(),
                      &sztywna);
      },
      static_cast<uint32_t>(Timeout), {"POSS_PackRead [O_10]", "POSG_PackRead [O_8]", "POSS_PackRead [O_9]"},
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
