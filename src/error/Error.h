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
  // Deletes an old file named aPlik (a regular file or a symbolic link; see
  // OldFileStays) and loads "posnet_pl.lng" from the working directory.
  // Throws EFOpenError when that file cannot be read.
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

  // Why an old error file stays in place (the system's text): it could not
  // be deleted, or it is no regular file of ours. Empty when none is left.
  const std::string& OldFileStays() const { return old_file_stays_; }

  // Puts an error file of one block (code 9000009, `Funkcja`, `Szczegoly`)
  // in place at once, saying that the run has not finished; the end of the
  // run replaces it with its own file, or removes it when nothing went
  // wrong. Not done where an old file stays (false). May throw like Destroy.
  bool MarkUnfinished(std::string_view Funkcja, std::string_view Szczegoly);

  // The bytes such a file holds, for a note prepared ahead of time.
  std::string UnfinishedFile(std::string_view Funkcja, std::string_view Szczegoly) const;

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
  void DeleteOldFile();
  std::vector<std::string> BlockLines(int32_t NrBledu, std::string_view Funkcja, std::string_view Szczegoly) const;
  static std::string OpisBleduProgramu(int32_t NrBledu);
  std::string OpisBleduUrzadzenia(int32_t NrBledu) const;
  void Register();

  std::string Plik;
  std::vector<std::string> strerr;
  std::vector<std::string> PosBledy;
  std::vector<std::string> Info;
  std::vector<std::string> Funkcje;
  std::function<std::time_t()> clock_;
  std::string old_file_stays_;
  bool marked_unfinished_ = false;
  bool saved_ = false;
  bool registered_ = false;
};

}  // namespace varkel
