/*
 * Admits records against a count and a table of seen numbers; a refusal changes neither, it only
 * reports.
 */
#include "register/WalkBound.h"

#include <string>

#include "error/Error.h"
#include "platform/CodePage.h"

namespace varkel {

using platform::Ansi;

bool WalkBound::Take(uint16_t numer) {
  std::string why;
  // Tested first, so after 65535 records even a repeated number is reported as too many.
  if (count_ == kMaxRecords) {
    why = "ponad " + std::to_string(kMaxRecords) + " rekordów";
  } else if (seen_[numer]) {
    why = "powtórzony numer rekordu " + std::to_string(numer);
  } else {
    ++count_;
    seen_[numer] = true;
    return true;
  }
  TError::Current().adderr(9000009, tag_, Ansi("Odczyt przerwany: " + why));
  return false;
}

}  // namespace varkel
