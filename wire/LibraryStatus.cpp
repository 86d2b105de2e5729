/*
 * Lists the statuses that the device libraries give themselves, each row pairing a code with a
 * short name and a Polish text for people. The codes come from wire::status and from the C
 * interface headers, so the numbers are kept there and only the wording is kept here.
 */
#include "wire/LibraryStatus.h"
#include "wire/StatusCodes.h"

#include "hlapi.h"

namespace wire {

namespace s = status;

// A short name is no unique key: TIMEOUT stands for both the full wait time-out and its low 16
// bits, and END for two ends of a walk. Look a row up by its code.
std::span<const StatusCode> LibraryStatusRows() {
  // Static, because the returned span only points at the rows and must outlive the call.
  static constexpr StatusCode kRows[] = {
      {s::kOk, "OK", "Bez błędu"},
      {s::kTimeoutLow16, "TIMEOUT", "Przekroczony czas oczekiwania na odpowiedź kasy"},
      {s::kNoRequest, "NOREQUEST", "Nieznany lub pusty uchwyt żądania"},
      {s::kNoDevice, "NODEVICE", "Nieznany, pusty lub zamknięty uchwyt urządzenia"},
      {s::kConnectionType, "CONNTYPE", "Nieobsługiwany rodzaj połączenia"},
      {s::kRefused, "REFUSED", "Nikt nie nasłuchuje pod podanym adresem i portem"},
      {s::kNoHost, "NOHOST", "Nie można odnaleźć hosta o podanej nazwie"},
      {s::kConnectTimeout, "CONNTIMEOUT", "Przekroczony czas nawiązywania połączenia z kasą"},
      {s::kNotRegister, "NOTREGISTER", "Urządzenie po drugiej stronie nie jest kasą"},
      {s::kHandshakeRefused, "HSREFUSED", "Kasa odmówiła nawiązania połączenia"},
      {s::kVersion, "VERSION", "Kasa używa innej wersji protokołu"},
      {s::kNoSerial, "NOSERIAL", "Nie można otworzyć portu szeregowego"},
      {s::kSerialSettingsRefused, "SERIALSET", "Port szeregowy nie przyjął ustawień transmisji"},
      {s::kBadSettings, "SETTINGS", "Błędne parametry portu szeregowego"},
      {s::kBadPort, "TCPPORT", "Błędny numer portu TCP"},
      {s::kLost, "LOST", "Brak połączenia z kasą lub połączenie zostało przerwane"},
      {s::kBadFrame, "BADFRAME", "Kasa przysłała uszkodzoną ramkę"},
      {s::kBadAnswer, "BADANSWER", "Odpowiedź kasy nie pasuje do żądania"},
      {s::kTooLong, "TOOLONG", "Dane żądania są za długie"},
      {s::kNoAnswer, "NOANSWER", "Żądanie nie ma odpowiedzi z danymi"},
      {s::kProtocol, "PROTOCOL", "Kasa naruszyła protokół komunikacji"},
      {s::kPending, "PENDING", "Żądanie nie zostało jeszcze wykonane"},
      {s::kRetired, "RETIRED",
       "Uchwyt starszego żądania nie jest już przechowywany (urządzenie pamięta tylko ostatnie żądania)"},
      {s::kInternal, "INTERNAL", "Błąd wewnętrzny biblioteki"},
      {HLAPI_END_903, "END", "Brak kolejnych rekordów"},
      {HLAPI_END_975, "END", "Koniec danych"},
      {POS_WAIT_TIMEOUT, "TIMEOUT", "Przekroczony czas oczekiwania na odpowiedź kasy"},
      {HLAPI_NO_MORE_RECORDS, "NOMORE", "Brak dalszych rekordów"},
  };
  // The span takes its length from the array, so a new row needs no count changed.
  return kRows;
}

}  // namespace wire
