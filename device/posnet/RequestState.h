// One started request as the caller's request handle sees it: pending until
// the register answers or the connection fails, then done with a status and,
// for a read, the answer's fields. A wait reads the request's link itself
// (Link::Await); whichever thread reads an answer completes its request.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "wire/Message.h"

namespace posnet {

class Link;

class RequestState {
 public:
  explicit RequestState(wire::RequestKind kind) : kind_(kind) {}

  wire::RequestKind Kind() const { return kind_; }

  // The first completion counts; later ones (a late answer after a failure)
  // are ignored.
  void Complete(uint32_t status, std::optional<wire::AnswerFields> fields = std::nullopt);

  // The link whose reads complete it; not kept alive by the request.
  void SetLink(std::weak_ptr<Link> link);

  bool Done();

  // 0 once done, 65539 when `timeout` passed first.
  uint32_t Wait(std::chrono::milliseconds timeout);

  // The register's status once done; 65539 while unanswered after a wait
  // that timed out; the pending code before any wait gave up.
  uint32_t Status();

  // The answer's fields, when done with status 0 and the kind is a read.
  std::optional<wire::AnswerFields> Fields();

 private:
  const wire::RequestKind kind_;
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  bool timed_out_ = false;
  uint32_t status_ = 0;
  std::optional<wire::AnswerFields> fields_;
  std::weak_ptr<Link> link_;
};

}  // namespace posnet
