// The lanes: disk commands never overlap and run in arrival order; other commands do not wait
// behind them; queued calls still run when the lanes are torn down.
#include "host/web/command_lanes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <vector>

namespace ruvex {
namespace {

using namespace std::chrono_literals;

// The tests run CommandLanes on a table of three commands that reveal how they were scheduled: one
// disk command records its number and how many copies run at once, another blocks until the test
// opens a gate, and a worker command answers straight away. Handlers on lane threads write to the
// Recorder, so its list has a mutex and its counters are atomic. Each test declares the Recorder
// before the lanes, whose destructor joins those threads, so it outlives them.
struct Recorder {
  std::mutex mutex;
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<int> mostAtOnce{0};
};

// A shared_future can be copied, so the waiting handler keeps its own copy of the gate.
CommandTable recordingTable(Recorder& r, std::shared_future<void> gate) {
  CommandTable table;
  table.add("disk_step", Command{Lane::Disk, Input::JsonArgs, [&r](const CommandCall& c) {
                                   const int now = ++r.running;
                                   int seen = r.mostAtOnce.load();
                                   // Raises the maximum without a lock. When another thread
                                   // changes it first, the exchange fails and reloads seen: with
                                   // now at 3 and seen going from 1 to 2 it tries again, and with
                                   // seen at 3 it stops.
                                   while (now > seen && !r.mostAtOnce.compare_exchange_weak(seen, now)) {
                                   }
                                   // Stretches each run so that overlapping commands would be
                                   // caught.
                                   std::this_thread::sleep_for(1ms);
                                   {
                                     std::lock_guard lock(r.mutex);
                                     r.order.push_back(c.args.at("n").get<int>());
                                   }
                                   --r.running;
                                   return CommandAnswer::ofJson(c.args.at("n"));
                                 }});
  table.add("disk_wait", Command{Lane::Disk, Input::JsonArgs, [gate](const CommandCall&) {
                                   gate.wait();
                                   return CommandAnswer::ofJson(true);
                                 }});
  table.add("work", Command{Lane::Worker, Input::JsonArgs,
                            [](const CommandCall&) { return CommandAnswer::ofJson("worked"); }});
  return table;
}

TEST(CommandLanes, disk_commands_run_one_at_a_time_in_arrival_order) {
  Recorder r;
  // This test submits no disk_wait, so the gate is never waited on.
  std::promise<void> never;
  const CommandTable table = recordingTable(r, never.get_future().share());
  std::vector<int> answered;
  std::mutex answeredMutex;
  {
    // Four workers are on hand, so disk commands sent to the pool by mistake could overlap and
    // come out of order.
    CommandLanes lanes(table, 4);
    for (int n = 0; n < 60; ++n) {
      CommandCall call;
      call.args = Json{{"n", n}};
      lanes.submit("disk_step", std::move(call), [&](CommandAnswer a) {
        std::lock_guard lock(answeredMutex);
        answered.push_back(a.json.get<int>());
      });
    }
  }  // tearing down runs what is queued
  std::vector<int> expected(60);
  for (int n = 0; n < 60; ++n) expected[n] = n;
  // The lanes are gone and their threads joined, so the lists can be read without their locks.
  EXPECT_EQ(r.order, expected);
  EXPECT_EQ(answered, expected);
  EXPECT_EQ(r.mostAtOnce.load(), 1);
}

TEST(CommandLanes, worker_commands_do_not_wait_behind_a_long_disk_command) {
  Recorder r;
  std::promise<void> gate;
  const CommandTable table = recordingTable(r, gate.get_future().share());
  CommandLanes lanes(table, 2);
  std::promise<CommandAnswer> diskAnswer;
  lanes.submit("disk_wait", CommandCall{}, [&](CommandAnswer a) { diskAnswer.set_value(std::move(a)); });
  auto work = std::async(std::launch::async, [&] { return lanes.callAndWait("work", CommandCall{}); });
  // The gate is still closed here, so an answer within the time limit proves that the worker
  // command overtook the blocked disk command.
  ASSERT_EQ(work.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(work.get().json, "worked");
  // Opened only after the check above; the disk command can then finish and its answer be read.
  gate.set_value();
  EXPECT_EQ(diskAnswer.get_future().get().json, true);
}

TEST(CommandLanes, unknown_commands_and_failures_answer_with_their_text) {
  Recorder r;
  std::promise<void> never;
  const CommandTable table = recordingTable(r, never.get_future().share());
  CommandLanes lanes(table, 1);
  const CommandAnswer unknown = lanes.callAndWait("nope", CommandCall{});
  ASSERT_TRUE(unknown.isError());
  EXPECT_EQ(unknown.error, "unknown command: nope");
  const CommandAnswer bad = lanes.callAndWait("disk_step", CommandCall{});  // no "n": the handler throws
  EXPECT_TRUE(bad.isError());
}

}  // namespace
}  // namespace ruvex
