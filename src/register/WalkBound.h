// WalkBound: the bound of a read-out walk. The register numbers its goods
// and packaging items with 16 bits and gives each once per walk, so a walk
// that gives a number twice, or more records than 65,535, has a register (or
// a link) that will not send its end status: without this bound the read-out
// would run on for good, its list growing. The walk stops with an error of
// ours instead, and nothing is saved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varkel {

class WalkBound {
 public:
  // `tag` names the read-out in the error file.
  explicit WalkBound(const char* tag) : tag_(tag) {}

  // Takes the walk's next record. False, after reporting 9000009 under the
  // tag, when it is one record too many or its number came before.
  bool Take(uint16_t numer);

  // More records than the register can hold.
  static constexpr size_t kMaxRecords = 65535;

 private:
  const char* tag_;
  size_t count_ = 0;
  std::vector<bool> seen_ = std::vector<bool>(65536);
};

}  // namespace varkel
