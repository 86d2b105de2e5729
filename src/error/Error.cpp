/*
 * Collects a run's trace lines and errors in memory and settles the error file at the end. addline
 * fills Info, adderr copies Info and a new block into strerr, and Destroy writes strerr out or,
 * when it is empty, removes the file. MarkUnfinished writes to disk and leaves strerr alone, so
 * its note does not count as a recorded error.
 */
#include "error/Error.h"

#include <cerrno>
#include <stdexcept>

#include "format/ErrorBlock.h"
#include "platform/CodePage.h"
#include "platform/LocalTime.h"
#include "tools/Exceptions.h"
#include "tools/StrToInt.h"
#include "tools/TextFile.h"
#include "tools/Tools.h"

namespace varkel {

namespace {

TError* g_current = nullptr;

constexpr char kDescriptionsFile[] = "posnet_pl.lng";

}  // namespace

// The object counts as constructed once the delegated constructor returns, so a throw from
// LoadDescriptions still runs the destructor, which frees g_current for a later object.
TError::TError(std::string aPlik) : TError(std::move(aPlik), WithoutDescriptions{}) { LoadDescriptions(); }

void TError::LoadDescriptions() { PosBledy = SplitLines(DecodeToAnsi(ReadWholeFile(kDescriptionsFile))); }

TError::TError(std::string aPlik, WithoutDescriptions)
    : Plik(std::move(aPlik)), clock_([] { return std::time(nullptr); }), old_file_stays_(NotOurs(Plik)) {
  Register();
}

void TError::Register() {
  // A second object made while the first lives stays unregistered, and its destructor then leaves
  // g_current alone.
  if (g_current == nullptr) {
    g_current = this;
    registered_ = true;
  }
}

TError::~TError() {
  if (registered_) g_current = nullptr;
}

TError& TError::Current() {
  if (g_current == nullptr) throw std::logic_error("no error file object in this run");
  return *g_current;
}

void TError::Destroy() {
  if (saved_) return;
  // Set before saving, so a call after a failed save returns without a second try.
  saved_ = true;
  saveerr();
}

void TError::addline(std::string_view linia) { Info.push_back(ErrorFileText(linia)); }

void TError::adderr(int32_t NrBledu, std::string_view Funkcja, std::string_view Szczegoly) {
  // Info is not cleared: after two trace lines and two errors, both lines stand before each of the
  // two blocks.
  strerr.insert(strerr.end(), Info.begin(), Info.end());
  const std::vector<std::string> block = BlockLines(NrBledu, Funkcja, Szczegoly);
  strerr.insert(strerr.end(), block.begin(), block.end());
}

std::vector<std::string> TError::BlockLines(int32_t NrBledu, std::string_view Funkcja,
                                            std::string_view Szczegoly) const {
  const std::string opis = IsProgramCode(NrBledu) ? OpisBleduProgramu(NrBledu) : OpisBleduUrzadzenia(NrBledu);
  return ErrorBlockLines(ErrorStamp(platform::LocalTime(clock_())), NrBledu, Funkcja, opis, Szczegoly);
}

std::string TError::UnfinishedFile(std::string_view Funkcja, std::string_view Szczegoly) const {
  std::vector<std::string> lines = Info;
  const std::vector<std::string> block = BlockLines(9000009, Funkcja, Szczegoly);
  lines.insert(lines.end(), block.begin(), block.end());
  return JoinCrLf(lines);
}

bool TError::MarkUnfinished(std::string_view Funkcja, std::string_view Szczegoly) {
  if (!old_file_stays_.empty()) return false;
  WriteBytesAtomically(Plik, UnfinishedFile(Funkcja, Szczegoly));
  return true;
}

void TError::saveerr() {
  if (!strerr.empty()) {
    WriteLinesAtomically(Plik, strerr);
    return;
  }
  // What stays where no error was recorded would read as an error: the
  // run's own note, or an old file that could not go.
  if (!old_file_stays_.empty()) return;  // not ours; the run has said so
  if (const std::string stays = DeleteOwnFile(Plik); !stays.empty()) {
    throw EInOutError("Cannot delete file \"" + FullPath(Plik) + "\". " + stays);
  }
}

std::string TError::OpisBleduProgramu(int32_t NrBledu) { return ProgramCodeText(NrBledu); }

std::string TError::OpisBleduUrzadzenia(int32_t NrBledu) const {
  for (const std::string& line : PosBledy) {
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    int32_t code = 0;
    try {
      // "007 WORD   Opis" gives code 7; a line that starts with a blank has an empty number and is
      // skipped.
      code = StrToInt(line.substr(0, blank));
    } catch (const EConvertError&) {
      // A comment or a damaged line must not cost the error being recorded.
      continue;
    }
    if (code != NrBledu) continue;
    const std::string rest = TrimSpaces(std::string_view(line).substr(blank + 1));
    const size_t word_end = rest.find(' ');
    // The first line with the code decides, so this breaks instead of continuing: "8 ONEWORD"
    // gives the generic text even if a fuller line for 8 follows.
    if (word_end == std::string::npos) break;
    const std::string opis = TrimSpaces(std::string_view(rest).substr(word_end + 1));
    if (opis.empty()) break;
    return opis;
  }
  return ProgramCodeText(kOtherProgramError);
}

}  // namespace varkel
