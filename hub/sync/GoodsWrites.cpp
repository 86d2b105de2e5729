#include "sync/GoodsWrites.h"

#include <algorithm>
#include <set>

#include "format/ExchangeLine.h"
#include "format/Layouts.h"
#include "format/LineEnds.h"
#include "model/Commands.h"
#include "store/SyncRecords.h"

namespace varkel::hub {
namespace {

// The PLU of a line as the tool takes it: blanks around it and zeros in
// front dropped, then decimal digits. Anything the tool would take another
// way (a sign, a hexadecimal form, a number past 16 bits) is not told.
std::optional<long long> PluOf(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  while (!text.empty() && text.front() == '0') text.remove_prefix(1);
  if (text.empty() || text.size() > 5) return std::nullopt;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  const long long plu = std::stoll(std::string(text));
  if (plu > 65535) return std::nullopt;
  return plu;
}

}  // namespace

GoodsWrites ReadGoodsWrites(const std::string& file) {
  GoodsWrites out;
  std::map<long long, std::optional<bool>> last;  // none: deleted
  for (const std::string_view line : LineViews(file)) {
    const auto fields = CutLine(line, static_cast<size_t>(goods::kFields));
    const auto plu = fields ? PluOf((*fields)[static_cast<size_t>(goods::kPlu.position - 1)]) : std::nullopt;
    if (!plu) {
      // The tool stops at a line it cannot read, or takes its number
      // another way: which item it touched is not known here.
      out.all_known = false;
      break;
    }
    const auto at = [&](const LineField& f) { return (*fields)[static_cast<size_t>(f.position - 1)]; };
    if (at(goods::kDelete) == "K") {
      last[*plu] = std::nullopt;
    } else {
      last[*plu] = at(goods::kWholeQuantities) == "1";
    }
  }
  for (const auto& [plu, whole] : last) {
    out.named.push_back(plu);
    if (whole) {
      out.whole_quantities[plu] = *whole;
    } else {
      out.deleted.push_back(plu);
    }
  }
  return out;
}

ToolOutcome RecordedGoodsUpload(Journal& journal, const Job& job, const std::function<ToolOutcome()>& run) {
  const GoodsWrites writes = ReadGoodsWrites(job.request.input.value_or(""));
  try {
    ForgetWritten(journal, job.register_id, writes.named, !writes.all_known);
  } catch (const JournalError& e) {
    ToolOutcome refused;
    refused.end = ToolOutcome::End::kNotStarted;
    refused.failure = std::string("not run: the record of what the hub writes could not be kept: ") + e.what();
    return refused;
  }
  ToolOutcome outcome = run();
  if (!writes.all_known) return outcome;
  Job judged;
  judged.command = kGoodsUpload;
  judged.Conclude(outcome);
  if (judged.state != JobState::kSucceeded) return outcome;
  AppliedChange change;
  change.register_id = job.register_id;
  change.kind = "goods";
  change.job = job.id;
  change.when = std::chrono::system_clock::now();
  change.desired = nullptr;  // a plain upload is no desired state
  change.whole_quantities = writes.whole_quantities;
  change.deleted = writes.deleted;
  try {
    RecordApplied(journal, change);
  } catch (const JournalError&) {
    // Forgotten it stays: the next sync writes those items again.
  }
  return outcome;
}

}  // namespace varkel::hub
