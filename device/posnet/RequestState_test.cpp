#include "RequestState.h"

#include <gtest/gtest.h>

#include <thread>

#include "posnet.h"
#include "wire/LibraryStatus.h"

namespace posnet {
namespace {

namespace status = wire::status;
using std::chrono::milliseconds;

// A read's answer, told apart from any other by its name.
wire::AnswerFields Answer(const char* name) {
  wire::PLUReadAnswer answer;
  answer.plu = 7;
  answer.name = name;
  return answer;
}

std::string NameIn(const std::optional<wire::AnswerFields>& fields) {
  return fields ? std::get<wire::PLUReadAnswer>(*fields).name : "(none)";
}

TEST(RequestStateTest, IsPendingUntilAnswered) {
  RequestState request(wire::RequestKind::kPLURead);
  EXPECT_EQ(request.Kind(), wire::RequestKind::kPLURead);
  EXPECT_FALSE(request.Done());
  EXPECT_EQ(request.Status(), status::kPending);
  EXPECT_FALSE(request.Fields());

  request.Complete(status::kOk, Answer("Chleb"));
  EXPECT_TRUE(request.Done());
  EXPECT_EQ(request.Status(), status::kOk);
  EXPECT_EQ(NameIn(request.Fields()), "Chleb");
  EXPECT_EQ(request.Wait(milliseconds(0)), status::kOk);
}

// A late answer after the line failed, or a second answer with the same id,
// must not overwrite what the caller may already have read.
TEST(RequestStateTest, TheFirstCompletionCounts) {
  RequestState failed(wire::RequestKind::kPLURead);
  failed.Complete(status::kLost);
  failed.Complete(status::kOk, Answer("late"));
  EXPECT_EQ(failed.Status(), status::kLost);
  EXPECT_FALSE(failed.Fields());

  RequestState answered(wire::RequestKind::kPLURead);
  answered.Complete(status::kOk, Answer("first"));
  answered.Complete(status::kLost);
  answered.Complete(status::kOk, Answer("second"));
  EXPECT_EQ(answered.Status(), status::kOk);
  EXPECT_EQ(NameIn(answered.Fields()), "first");
}

TEST(RequestStateTest, AWaitThatTimesOutLeavesTheRequestOpenForItsAnswer) {
  RequestState request(wire::RequestKind::kPLUIns);
  EXPECT_EQ(request.Wait(milliseconds(1)), POS_WAIT_TIMEOUT);
  EXPECT_FALSE(request.Done());
  EXPECT_EQ(request.Status(), POS_WAIT_TIMEOUT);

  // The register's refusal, arriving after the caller gave up waiting once.
  request.Complete(1111);
  EXPECT_EQ(request.Status(), 1111u);
  EXPECT_EQ(request.Wait(milliseconds(1)), status::kOk);
}

TEST(RequestStateTest, ACompletionWakesAWaiterOnAnotherThread) {
  RequestState request(wire::RequestKind::kPLURead);
  uint32_t waited = 1;
  // The long time-out only guards against a hang.
  std::thread waiter([&] { waited = request.Wait(milliseconds(10000)); });
  request.Complete(status::kOk, Answer("Mleko"));
  waiter.join();
  EXPECT_EQ(waited, status::kOk);
  EXPECT_EQ(NameIn(request.Fields()), "Mleko");
}

}  // namespace
}  // namespace posnet
