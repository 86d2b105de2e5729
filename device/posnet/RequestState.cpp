#include "RequestState.h"

#include "Link.h"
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

void RequestState::SetLink(std::weak_ptr<Link> link) {
  std::lock_guard<std::mutex> lock(mutex_);
  link_ = std::move(link);
}

bool RequestState::Done() {
  std::lock_guard<std::mutex> lock(mutex_);
  return done_;
}

uint32_t RequestState::Wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::shared_ptr<Link> link;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    link = link_.lock();
  }
  if (link) link->Await(*this, deadline);
  std::unique_lock<std::mutex> lock(mutex_);
  // Without a link it was completed at its start, or its link has closed
  // and failed it.
  if (done_cv_.wait_until(lock, deadline, [this] { return done_; })) return wire::status::kOk;
  timed_out_ = true;
  return POS_WAIT_TIMEOUT;
}

uint32_t RequestState::Status() {
  std::shared_ptr<Link> link;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!done_) link = link_.lock();
  }
  // An answer that has arrived since counts, as it would for a wait.
  if (link) link->Poll();
  std::lock_guard<std::mutex> lock(mutex_);
  if (done_) return status_;
  return timed_out_ ? POS_WAIT_TIMEOUT : wire::status::kPending;
}

std::optional<wire::AnswerFields> RequestState::Fields() {
  std::lock_guard<std::mutex> lock(mutex_);
  return fields_;
}

}  // namespace posnet
