// TError: the run's one error-file object. Every part of the tool records its
// errors (adderr) and trace lines (addline) here; Destroy writes them to the
// error file, which therefore exists after a run exactly when an error was
// recorded. The file is 8-bit text in Windows-1250 with the Polish letters of
// every converted line in code page 852, each line ended by CR LF.
//
// The object registers itself as the run's current error file for the time
// it lives, so that records and links reach it through TError::Current().
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace varkel {

class TError {
 public:
  // Deletes an old file named aPlik and loads "posnet_pl.lng" from the
  // working directory. Throws EFOpenError when that file cannot be read.
  explicit TError(std::string aPlik);

  // The same without the device descriptions, for recording the failure to
  // load them: device codes then get the generic description.
  struct WithoutDescriptions {};
  TError(std::string aPlik, WithoutDescriptions);

  ~TError();
  TError(const TError&) = delete;
  TError& operator=(const TError&) = delete;

  // Writes the error file (saveerr). Called once, at the end of a run; may
  // throw when the file cannot be written.
  void Destroy();

  void adderr(int32_t NrBledu, std::string_view Funkcja, std::string_view Szczegoly);
  void addline(std::string_view linia);

  // The object of the running process; the first one created while none is.
  static TError& Current();

  // Lines recorded so far, in file order (for tests and the driver).
  const std::vector<std::string>& Lines() const { return strerr; }

  // Replaces the clock of the heading line (tests fix the time).
  void SetClock(std::function<std::time_t()> clock) { clock_ = std::move(clock); }

 private:
  void saveerr();
  static std::string OpisBleduProgramu(int32_t NrBledu);
  std::string OpisBleduUrzadzenia(int32_t NrBledu) const;
  void Register();

  std::string Plik;
  std::vector<std::string> strerr;
  std::vector<std::string> PosBledy;
  std::vector<std::string> Info;
  std::vector<std::string> Funkcje;
  std::function<std::time_t()> clock_;
  bool saved_ = false;
  bool registered_ = false;
};

}  // namespace varkel
