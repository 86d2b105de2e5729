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
  // Loads "posnet_pl.lng" from the working directory (throws EFOpenError
  // when that file cannot be read). An old file named aPlik is not touched
  // yet: MarkUnfinished puts its note in that file's place in one step, or
  // Destroy the run's outcome; so a run stopped at any moment leaves either
  // the old file or its own, never nothing.
  explicit TError(std::string aPlik);

  // The same without the device descriptions, for recording the failure to
  // load them (device codes then get the generic description), or for
  // loading them later.
  struct WithoutDescriptions {};
  TError(std::string aPlik, WithoutDescriptions);

  // Loads "posnet_pl.lng" as the first constructor does, and throws as it.
  void LoadDescriptions();

  ~TError();
  TError(const TError&) = delete;
  TError& operator=(const TError&) = delete;

  // Writes the error file (saveerr): the recorded errors in place of
  // whatever file was there, or, when none was recorded, no file at all.
  // Called once, at the end of a run; throws when the file cannot be
  // written (EFCreateError, EInOutError) or an old one cannot be deleted
  // (EInOutError), so that the run can still say that on the console.
  void Destroy();

  // Why the path holds something that is no file of ours to replace or
  // delete (a directory, a FIFO, a device), as the system names it; empty
  // otherwise. Such a thing stays as it is. Only the tests ask, and it is
  // kept for them: it shows what the end of a run will do with the path
  // without running one.
  const std::string& OldFileStays() const { return old_file_stays_; }

  // The name of the error file, as given.
  const std::string& FileName() const { return Plik; }

  // Puts an error file of one block (code 9000009, `Funkcja`, `Szczegoly`)
  // in place of the old one in one step, saying that the run has not
  // finished; the end of the run replaces it with its own file, or removes
  // it when nothing went wrong. Not done where an old file stays (false).
  // May throw like Destroy.
  bool MarkUnfinished(std::string_view Funkcja, std::string_view Szczegoly);

  // The bytes such a file holds, for a note prepared ahead of time.
  std::string UnfinishedFile(std::string_view Funkcja, std::string_view Szczegoly) const;

  void adderr(int32_t NrBledu, std::string_view Funkcja, std::string_view Szczegoly);
  void addline(std::string_view linia);

  // The object of the running process; the first one created while none is.
  static TError& Current();

  // Lines recorded so far, in file order. Only the fuzz targets read them,
  // and it is kept for them: they check what a parse recorded without a file.
  const std::vector<std::string>& Lines() const { return strerr; }

  // Replaces the clock of the heading line (tests fix the time).
  void SetClock(std::function<std::time_t()> clock) { clock_ = std::move(clock); }

 private:
  void saveerr();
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
  bool saved_ = false;
  bool registered_ = false;
};

}  // namespace varkel
