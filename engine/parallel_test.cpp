// The parallel loop: every index once, per-worker state without locks, failures carried back.
#include "engine/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace ruvex {
namespace {

TEST(ParallelFor, runs_every_index_once_on_the_workers_it_was_given) {
  // One thread takes the plain loop on the caller; 3 and 16 go through the helpers.
  for (unsigned threads : {1u, 3u, 16u}) {
    std::vector<std::atomic<int>> runs(1000);
    std::vector<std::vector<size_t>> byWorker(threads);
    parallelFor(runs.size(), threads, [&](size_t i, unsigned worker) {
      // A failed ASSERT returns from this lambda only, before byWorker is indexed out of range.
      ASSERT_LT(worker, threads);
      runs[i]++;
      byWorker[worker].push_back(i);  // one worker's tasks never overlap
    });
    for (const auto& r : runs) EXPECT_EQ(r.load(), 1) << threads;
    // Indexes come from one rising counter, so each worker sees them in order; a worker that got
    // none passes too.
    for (const auto& seen : byWorker) EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << threads;
  }
  bool ran = false;
  parallelFor(0, 8, [&](size_t, unsigned) { ran = true; });
  EXPECT_FALSE(ran);
}

TEST(ParallelFor, carries_the_first_failure_back_and_stops_handing_out_work) {
  std::atomic<size_t> started{0};
  try {
    parallelFor(100000, 8, [&](size_t i, unsigned) {
      started++;
      if (i == 10) throw std::runtime_error("block 10 failed");
      // The pause keeps the loop running long enough for the failure to be noticed before the
      // indexes run out.
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    });
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "block 10 failed");
  }
  EXPECT_LT(started.load(), 100000u);
  // With one thread the exception leaves the plain loop directly, without being stored and
  // rethrown.
  EXPECT_THROW(parallelFor(3, 1, [](size_t, unsigned) { throw std::logic_error("alone"); }),
               std::logic_error);
}

TEST(UsableCores, is_at_least_one_and_at_most_the_machines) {
  EXPECT_GE(usableCores(), 1u);
  // hardware_concurrency() may return 0 when the count is unknown.
  EXPECT_LE(usableCores(), std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace
}  // namespace ruvex
