#include "store/KnownState.h"

#include "exchange/Records.h"
#include "format/LineEnds.h"
#include "model/Commands.h"
#include "store/JournalStatement.h"
#include "store/StoredTime.h"

namespace varkel::hub {
namespace {

constexpr const char* kKinds[] = {"goods", "barcodes"};

void PutLine(Journal& journal, const std::string& register_id, const std::string& kind, long long plu,
             const std::string& line, std::int64_t when) {
  Journal::Statement put(journal,
                         "INSERT OR REPLACE INTO known_items(register, kind, plu, line, read) VALUES (?,?,?,?,?)");
  put.Bind(1, register_id).Bind(2, kind).Bind(3, static_cast<std::int64_t>(plu)).BindBlob(4, line).Bind(5, when);
  put.Step();
}

// The lines by PLU, or none when a line is not the read-out's: then what
// was read is not known, and the state is made stale rather than the
// recording of what read it refused.
std::optional<std::map<long long, std::string>> Split(const std::string& kind, const std::string& file) {
  try {
    return LinesByPlu(kind, file);
  } catch (const JournalError&) {
    throw;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

const char* KnownStateSchema() {
  // An item's row is its read-out line: the state serves as a read-out
  // (a sync compares with it, a snapshot is made of it) without turning
  // 10,000 items into JSON and back on every write of a few.
  return "CREATE TABLE known(register TEXT NOT NULL, kind TEXT NOT NULL, job TEXT NOT NULL, read INTEGER NOT NULL,"
         " stale INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(register, kind));"
         "CREATE TABLE known_items(register TEXT NOT NULL, kind TEXT NOT NULL, plu INTEGER NOT NULL,"
         " line BLOB NOT NULL, read INTEGER NOT NULL, PRIMARY KEY(register, kind, plu)) WITHOUT ROWID;";
}

std::map<long long, std::string> LinesByPlu(const std::string& kind, const std::string& file) {
  std::map<long long, std::string> lines;
  for (const std::string_view line : LineViews(file)) {
    if (line.empty()) continue;
    const std::string text(line);
    const nlohmann::json items = kind == "goods" ? PriceListItems(text) : BarcodeItems(text);
    if (items.size() != 1 || !items[0]["plu"].is_number_integer()) continue;
    lines[items[0]["plu"].get<long long>()] = text;
  }
  return lines;
}

std::string FileOf(const std::map<long long, std::string>& lines) {
  std::string file;
  for (const auto& [plu, line] : lines) file += line + "\r\n";
  return file;
}

std::optional<Job::Time> KnownSince(Journal& journal, const std::string& register_id, const std::string& kind) {
  std::optional<Job::Time> out;
  journal.Read([&] {
    Journal::Statement find(journal, "SELECT read FROM known WHERE register = ? AND kind = ? AND stale = 0");
    if (find.Bind(1, register_id).Bind(2, kind).Step()) out = FromMillis(find.Int(0));
  });
  return out;
}

std::optional<KnownState> LoadKnown(Journal& journal, const std::string& register_id, const std::string& kind) {
  std::optional<KnownState> out;
  journal.Read([&] {
    Journal::Statement find(journal, "SELECT read FROM known WHERE register = ? AND kind = ? AND stale = 0");
    if (!find.Bind(1, register_id).Bind(2, kind).Step()) return;
    KnownState state;
    state.register_id = register_id;
    state.kind = kind;
    state.read = FromMillis(find.Int(0));
    Journal::Statement items(journal, "SELECT plu, line FROM known_items WHERE register = ? AND kind = ?");
    items.Bind(1, register_id).Bind(2, kind);
    while (items.Step()) state.lines.emplace_hint(state.lines.end(), items.Int(0), items.Text(1));
    out = std::move(state);
  });
  return out;
}

void KnowWhole(Journal& journal, const std::string& register_id, const std::string& kind, const std::string& job,
               const std::string& file, Job::Time when) {
  const auto lines = Split(kind, file);
  if (!lines) return MakeStale(journal, register_id);
  const std::int64_t at = Millis(when);
  Journal::Statement forget(journal, "DELETE FROM known_items WHERE register = ? AND kind = ?");
  forget.Bind(1, register_id).Bind(2, kind).Step();
  for (const auto& [plu, line] : *lines) PutLine(journal, register_id, kind, plu, line, at);
  Journal::Statement put(journal,
                         "INSERT OR REPLACE INTO known(register, kind, job, read, stale) VALUES (?, ?, ?, ?, 0)");
  put.Bind(1, register_id).Bind(2, kind).Bind(3, job).Bind(4, at).Step();
}

void KnowItems(Journal& journal, const std::string& register_id, const std::string& kind, const std::string& job,
               const std::vector<long long>& asked, const std::string& file, Job::Time when, bool usable) {
  const auto lines = Split(kind, file);
  if (!lines) return MakeStale(journal, register_id);
  const std::map<long long, std::string>& held = *lines;
  const std::int64_t at = Millis(when);
  for (const long long plu : asked) {
    const auto found = held.find(plu);
    if (found != held.end()) {
      PutLine(journal, register_id, kind, plu, found->second, at);
    } else {
      Journal::Statement forget(journal, "DELETE FROM known_items WHERE register = ? AND kind = ? AND plu = ?");
      forget.Bind(1, register_id).Bind(2, kind).Bind(3, static_cast<std::int64_t>(plu)).Step();
    }
  }
  if (usable) {
    Journal::Statement mark(journal, "UPDATE known SET stale = 0, job = ? WHERE register = ? AND kind = ?");
    mark.Bind(1, job).Bind(2, register_id).Bind(3, kind).Step();
  }
}

void MakeStale(Journal& journal, const std::string& register_id) {
  Journal::Statement mark(journal, "UPDATE known SET stale = 1 WHERE register = ? AND stale = 0");
  mark.Bind(1, register_id).Step();
}

void KnownFromJob(Journal& journal, const Job& job) {
  const int code = job.command.code;
  if (job.state == JobState::kRunning) {
    if (code == kGoodsUpload.code || code == kBarcodesUpload.code || code == kBarcodesDeleteItem.code ||
        code == kBarcodesDeleteAll.code) {
      MakeStale(journal, job.register_id);
    }
    return;
  }
  if (job.state != JobState::kSucceeded || job.command.procedure != nullptr) return;
  if (code != kPriceList.code && code != kBarcodesRead.code) return;
  // A read-out of nothing leaves no file: the register holds none.
  KnowWhole(journal, job.register_id, kKinds[code == kPriceList.code ? 0 : 1], job.id, job.exchange_file.value_or(""),
            job.finished);
}

}  // namespace varkel::hub
