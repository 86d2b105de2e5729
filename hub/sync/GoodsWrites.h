// A plain goods upload through the hub (command 1, not a sync) keeps the
// record of what the hub wrote true: it changes the quantity kind that no
// read-out gives back, and sets the fields no line carries, so a later sync
// must know what it wrote. The lines are read as the tool reads them;
// before the run the record of every item the file names is forgotten, and
// once the run has ended well what each line set is recorded (a deleted
// item's record stays forgotten). A file whose items the hub cannot tell
// apart forgets the register's whole record.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "model/Job.h"
#include "store/Journal.h"

namespace varkel::hub {

// What a goods upload's file writes, line by line in file order.
struct GoodsWrites {
  std::map<long long, bool> whole_quantities;  // the quantity kind each written item ends with
  std::vector<long long> deleted;              // items whose last line deletes them
  std::vector<long long> named;                // every item a line names
  bool all_known = true;                       // false: a line whose item the hub cannot tell
};
GoodsWrites ReadGoodsWrites(const std::string& file);

// Runs `run` (the upload of `job`'s input) with the record kept true around
// it. A record that cannot be forgotten first leaves the upload unrun: the
// outcome says so; one that cannot be written after stays forgotten.
ToolOutcome RecordedGoodsUpload(Journal& journal, const Job& job, const std::function<ToolOutcome()>& run);

}  // namespace varkel::hub
