// What the hub last read of each register's goods and barcodes, and when:
// its known state, one row a register and kind and one a held item (its
// read-out line), in the journal. Only reads make items known: a whole
// read-out (commands 3 and 11, a sync's whole reads), a read by number, a
// verified write's read back. So it never holds more than was read.
//
// A write through the hub makes the register's known state stale, both
// kinds (a goods line's delete may take the item's barcodes with it), and
// it is recorded stale before the write begins: a write cut short leaves
// no state that claims to know. A stale state is not used until a whole
// read makes it known again, or a sync on it reads back every item it
// wrote (KnowItems with `usable`). Retention: one row a register and kind
// and one an item it held at the last read, replaced, never more; a
// register no longer in the settings keeps its rows.
//
// Every call but the loads runs under the journal's lock, within
// Journal::Write or the journal's change hook (KnownFromJob), so that the
// state changes in the same transaction as what made it known.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/Job.h"
#include "store/Journal.h"

namespace varkel::hub {

// The journal's tables for it (an upgrade step).
const char* KnownStateSchema();

struct KnownState {
  std::string register_id;
  std::string kind;  // "goods" or "barcodes"
  // When it was last read whole: the oldest read it rests on, since that
  // read is what says that no other item is held.
  Job::Time read{};
  std::map<long long, std::string> lines;  // the read-out's line of each held item, by PLU, without its end
};

// The register's known state of `kind` when it is usable: none when it was
// never read or is stale. Takes the journal's lock.
std::optional<KnownState> LoadKnown(Journal& journal, const std::string& register_id, const std::string& kind);
// When the usable known state was last read whole, without loading it.
std::optional<Job::Time> KnownSince(Journal& journal, const std::string& register_id, const std::string& kind);

// The read-out's lines by PLU (each line's first field). Throws Refused
// for a line that is not one of that read-out's.
std::map<long long, std::string> LinesByPlu(const std::string& kind, const std::string& file);
// The lines as a read-out's exchange file, CR LF ended, in PLU order.
std::string FileOf(const std::map<long long, std::string>& lines);

// Within Journal::Write: the state is what a whole read-out of `file` holds.
// A file that is not that read-out's (LinesByPlu refuses it) makes the
// register's state stale instead, here and in KnowItems.
void KnowWhole(Journal& journal, const std::string& register_id, const std::string& kind, const std::string& job,
               const std::string& file, Job::Time when);
// Within Journal::Write: the `asked` items were read by number, `file` the
// lines of those held (an item asked and absent from it is not held). With
// `usable`, a stale state is usable again (every write since has been read back).
void KnowItems(Journal& journal, const std::string& register_id, const std::string& kind, const std::string& job,
               const std::vector<long long>& asked, const std::string& file, Job::Time when, bool usable);
// Within Journal::Write: a write to the register is about to begin.
void MakeStale(Journal& journal, const std::string& register_id);

// The journal's change hook (Journal::AlsoRecord): a goods or barcodes
// read-out that succeeded makes its kind known, the start of any write of
// goods or barcodes makes the register's state stale.
void KnownFromJob(Journal& journal, const Job& job);

}  // namespace varkel::hub
