// A refusal that carries the HTTP status it is answered with (a Refused of
// its own status, Refused.h): the edge's alone; the rooms below it name a
// refusal's kind and leave the status to the edge. Its code is the
// refusal's kind.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <utility>

#include "base/Refused.h"

namespace varkel::hub {

class HubError : public Refused {
 public:
  HubError(int status, std::string code, const std::string& message, nlohmann::json where = nullptr)
      : Refused(std::move(code), message, std::move(where)), status_(status) {}

  int Status() const { return status_; }
  const std::string& Code() const { return Kind(); }

 private:
  int status_;
};

}  // namespace varkel::hub
