#include "RequestState.h"

#include "posnet.h"
#include "wire/LibraryStatus.h"

namespace posnet {

void RequestState::Complete(uint32_t status, std::optional<wire::AnswerFields> fields) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (done_) return;
    done_ = true;
    status_ = status;
    fields_ = std::move(fields);
  }
  done_cv_.notify_all();
}

uint32_t RequestState::Wait(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (done_cv_.wait_for(lock, timeout, [this] { return done_; })) return wire::status::kOk;
  timed_out_ = true;
  return POS_WAIT_TIMEOUT;
}

uint32_t RequestState::Status() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (done_) return status_;
  return timed_out_ ? POS_WAIT_TIMEOUT : wire::status::kPending;
}

std::optional<wire::AnswerFields> RequestState::Fields() {
  std::lock_guard<std::mutex> lock(mutex_);
  return fields_;
}

}  // namespace posnet
