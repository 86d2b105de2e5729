// What the hub knows of whether a register can be reached: the last answer
// a probe or a command gave, when it was given, and since when it has been
// the same. Nothing is known until the first of them; a command whose
// outcome cannot tell (the tool's own failure, a register that went silent)
// leaves it as it was.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>

#include "model/Job.h"

namespace varkel::hub {

struct Reachability {
  enum class Source { kProbe, kCommand };

  std::optional<bool> reachable;
  Job::Time checked{};
  Job::Time since{};  // the last change of `reachable`
  Source source = Source::kProbe;

  void Heard(bool now_reachable, Job::Time when, Source from);
  // {"reachable", "checked", "since", "source"}, all null while nothing is known.
  nlohmann::json ToJson() const;
};

// True when a finished job reached its register (it succeeded, or the
// register itself refused), false when it could not reach it; nothing when
// its outcome does not tell.
std::optional<bool> ReachedBy(const Job& job);

}  // namespace varkel::hub
