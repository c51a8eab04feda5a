/*
 * Checks that takes share one limit, with a thread waiting while its bytes do not fit, and that
 * the budget's size follows the machine's memory. Holds are given back by leaving scope, so the
 * blocks in the tests decide when bytes are freed.
 */
#include "library/sample_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace ruvex {
namespace {

using namespace std::chrono_literals;

TEST(SampleBudget, a_take_that_does_not_fit_waits_until_enough_is_given_back) {
  SampleBudget budget(100);
  std::atomic<bool> second{false};
  // Declared outside the block so that it is joined after both holds are gone; joining inside
  // would wait forever.
  std::thread other;
  {
    SampleBudget::Hold first = budget.take(60);
    SampleBudget::Hold small = budget.take(40);  // fits beside the first
    EXPECT_EQ(budget.held(), 100u);
    other = std::thread([&] {
      SampleBudget::Hold hold = budget.take(50);
      second = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(second) << "50 more bytes do not fit while 100 are held";
  }
  other.join();
  EXPECT_TRUE(second);
  EXPECT_EQ(budget.held(), 0u);
}

TEST(SampleBudget, one_design_larger_than_the_whole_budget_still_goes_through_alone) {
  // 1000 exceeds the limit of 100 but passes at once, since nothing else is held.
  SampleBudget budget(100);
  { SampleBudget::Hold huge = budget.take(1000); }
  EXPECT_EQ(budget.held(), 0u);
}

TEST(SampleBudget, takes_a_quarter_of_the_memory_within_its_bounds) {
  constexpr uint64_t MiB = uint64_t{1} << 20;
  constexpr uint64_t GiB = uint64_t{1} << 30;
  // A quarter of 1 GiB is raised to 512 MiB, and a quarter of 23 GiB, 5.75, is lowered to 4.
  struct Case {
    uint64_t memory, share;
  } cases[] = {
      {0, 512 * MiB}, {1 * GiB, 512 * MiB}, {4 * GiB, 1 * GiB}, {23 * GiB, 4 * GiB}, {256 * GiB, 4 * GiB}};
  for (const Case& c : cases) EXPECT_EQ(samplesShare(c.memory), c.share) << c.memory;
  EXPECT_GT(usableMemoryBytes(), 64 * MiB) << "this machine's memory is found";
}

}  // namespace
}  // namespace ruvex
