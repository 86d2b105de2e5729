// Where a sync takes what the register holds from: a whole read-out of the
// register (RegisterBasis), or the hub's known state of it and reads by
// number of only the items it writes (KnownBasis, KnownApply.h). A sync
// asks its basis what the register holds before it writes (and so what
// its snapshot keeps), tells it that a write begins, and asks what the
// register holds once written. Each basis keeps the known state up to
// date with what it read (store/KnownState.h) and tells, once the sync is
// over, what it found: the result's "basis", "known_age_seconds",
// "drift" and, for an apply, "items_read_back".
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "model/Job.h"
#include "store/KnownState.h"
#include "sync/SyncInput.h"

namespace varkel::hub {

// What the register holds, as a read-out: its items and its exchange file;
// or the run that failed to tell.
struct HeldRead {
  std::optional<Job> failed;
  nlohmann::json items = nlohmann::json::array();
  // Or, when set, the basis's own read-out lines of `kind` by PLU, lent
  // rather than made into 10,000 items: they stay as they are until the
  // basis is next called, and Items() makes the items only when asked.
  const std::map<long long, std::string>* lines = nullptr;
  std::string kind;
  std::string file;
  // The items are the very ones Before gave `upload`: what it read since
  // differed in nothing from them.
  bool as_given = false;
  // After only: the register was read again only for the items the upload
  // wrote; every other item is as Before gave it.
  bool written_only = false;

  const nlohmann::json& Items() const;

 private:
  mutable std::optional<nlohmann::json> made_;
};

// The items an upload would write to go from `held` to the desired state
// (the sync's own difference, so that a basis takes none of its own).
using UploadOf = std::function<nlohmann::json(const HeldRead& held)>;

class SyncBasis {
 public:
  virtual ~SyncBasis() = default;
  // What the register holds before the write; `apply`: the sync will write
  // what `upload` gives (a preview and a drift check write nothing).
  virtual HeldRead Before(JobContext& context, SyncKind kind, bool apply, const UploadOf& upload) = 0;
  // A write of `upload`'s items is about to begin.
  virtual void Writing(JobContext& context) = 0;
  // What the register holds after the upload of `upload`.
  virtual HeldRead After(JobContext& context, SyncKind kind, const nlohmann::json& upload) = 0;
  // Puts what it found into the sync's result.
  virtual void Tell(nlohmann::json& result, bool apply) const = 0;
};

// A whole read-out before and after, each making the register's state known;
// the drift it tells is what the whole read found changed from the known
// state (none when the hub held none).
std::unique_ptr<SyncBasis> RegisterBasis();

// Where two states of one kind differ, by PLU: {"plu", "known": item or
// null, "read": item or null}, the items as the read-out gives them.
nlohmann::json DriftOf(const std::string& kind, const std::map<long long, std::string>& known,
                       const std::map<long long, std::string>& read);
// The read-out's items of those lines.
nlohmann::json ItemsOf(const std::string& kind, const std::map<long long, std::string>& lines);

}  // namespace varkel::hub
