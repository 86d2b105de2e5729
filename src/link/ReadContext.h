// The read contexts the tool opens before it walks the register's records:
// the price list, the goods' sales totals and the packaging's sales and
// returns. Each is one request whose start result is not looked at (the
// wait and the status tell); a failure is reported once, through
// TError::Current(), under the caller's tags.
#pragma once

#include "link/WaitTime.h"

namespace varkel {

enum class ReadContext {
  kPriceList,        // goods with their prices, all fields
  kGoodsTotals,      // goods with their sales totals
  kPackagingTotals,  // packaging with its sales and returns
};

struct ContextTags {
  const char* timeout;  // the wait timed out
  const char* status;   // the request ended with a non-zero status
  bool low16;           // the code reported is the status cut to its low 16 bits
};

bool OpenReadContext(void* device, ReadContext context, WaitTime timeout, const ContextTags& tags);

}  // namespace varkel
