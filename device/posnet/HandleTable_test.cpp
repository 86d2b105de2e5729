/*
 * Tests the handle table for exact lookup, for numbers that are not reused, and for adds from
 * several threads at once. The counter behind the handles is shared by the whole process, so the
 * tests compare handles with each other and expect no particular values.
 */
#include "HandleTable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace posnet {
namespace {

TEST(HandleTableTest, FindsWhatIsInAndNothingElse) {
  HandleTable<std::string> table;
  void* a = table.Add(std::make_shared<std::string>("a"));
  void* b = table.Add(std::make_shared<std::string>("b"));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a, b);
  EXPECT_EQ(*table.Find(a), "a");
  EXPECT_EQ(*table.Find(b), "b");

  // Null, made-up and neighbouring numbers are no handles.
  const auto number = reinterpret_cast<uintptr_t>(a);
  // One whole step past the first handle is the second one, which would be found; 1000 steps is a
  // well-aligned number not issued yet.
  for (uintptr_t other : {uintptr_t{0}, uintptr_t{1}, number + 1, number - 1, number + 1000 * kHandleStep}) {
    EXPECT_EQ(table.Find(reinterpret_cast<void*>(other)), nullptr) << other;
    EXPECT_EQ(table.Remove(reinterpret_cast<void*>(other)), nullptr) << other;
  }

  EXPECT_EQ(*table.Remove(a), "a");
  EXPECT_EQ(table.Find(a), nullptr);
  EXPECT_EQ(table.Remove(a), nullptr);
  EXPECT_EQ(*table.Find(b), "b");
}

// A handle that is gone stays gone: the number is never issued again, so a
// stale handle cannot reach a newer object, of its kind or another.
TEST(HandleTableTest, NeverIssuesANumberTwice) {
  HandleTable<int> ints;
  HandleTable<std::string> texts;
  std::set<void*> seen;
  for (int i = 0; i < 100; ++i) {
    void* handle = ints.Add(std::make_shared<int>(i));
    EXPECT_TRUE(seen.insert(handle).second);
    // Removing before the next add gives a table that recycled freed numbers the chance to show
    // it; the add to the other table checks that both draw from one counter.
    ints.Remove(handle);
    EXPECT_TRUE(seen.insert(texts.Add(std::make_shared<std::string>("x"))).second);
  }
}

TEST(HandleTableTest, KeepsEveryHandleAddedFromManyThreads) {
  HandleTable<int> table;
  constexpr int kThreads = 4;
  constexpr int kEach = 500;
  std::vector<std::vector<void*>> handles(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread appends only to its own vector, sized beforehand, so just the table is
      // contended. The stored value names its origin: thread 2's item 7 is 1007.
      for (int i = 0; i < kEach; ++i) handles[t].push_back(table.Add(std::make_shared<int>(t * kEach + i)));
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::set<void*> distinct;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEach; ++i) {
      std::shared_ptr<int> found = table.Find(handles[t][i]);
      ASSERT_NE(found, nullptr) << "thread " << t << ", handle " << i;
      EXPECT_EQ(*found, t * kEach + i);
      distinct.insert(handles[t][i]);
    }
  }
  // A number issued twice would shrink the set below 2000.
  EXPECT_EQ(distinct.size(), size_t{kThreads * kEach});
  int visited = 0;
  table.ForEach([&](int&) { ++visited; });
  EXPECT_EQ(visited, kThreads * kEach);
}

}  // namespace
}  // namespace posnet
