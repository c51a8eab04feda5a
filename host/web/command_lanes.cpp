// The disk lane and the worker pool.
#include "host/web/command_lanes.h"

#include <algorithm>
#include <future>

namespace ruvex {

// Two queues of the same kind carry the calls, and only their thread counts differ: one thread for
// disk commands, several for the rest. submit looks up the command's lane and pushes a job; a
// thread of that queue takes it, runs it through the table and hands the answer to the job's
// callback. The table is held by reference and read from all these threads, so it must outlive the
// lanes.
size_t defaultWorkerCount() {
  const unsigned n = std::thread::hardware_concurrency();
  // The test comes before the subtraction because n is unsigned and may be 0 when the core count
  // is unknown. 8 cores give 6 workers, 2 give 2, and 32 give 14.
  return std::clamp<size_t>(n > 2 ? n - 2 : 0, 2, 14);
}

CommandLanes::CommandLanes(const CommandTable& table, size_t workers) : table_(table) {
  disk_.start(table, 1);
  workers_.start(table, workers == 0 ? 1 : workers);
}

CommandLanes::~CommandLanes() {
  disk_.stop();
  workers_.stop();
}

void CommandLanes::submit(std::string name, CommandCall call, Done done) {
  const Command* command = table_.find(name);
  if (command == nullptr) {
    done(table_.call(name, call));
    return;
  }
  Job job{std::move(name), std::move(call), std::move(done)};
  if (command->lane == Lane::Disk) {
    disk_.push(std::move(job));
  } else {
    workers_.push(std::move(job));
  }
}

CommandAnswer CommandLanes::callAndWait(std::string name, CommandCall call) {
  // std::function needs a copyable callable and a promise can only be moved, hence the shared
  // pointer.
  auto promise = std::make_shared<std::promise<CommandAnswer>>();
  std::future<CommandAnswer> answer = promise->get_future();
  submit(std::move(name), std::move(call), [promise](CommandAnswer a) { promise->set_value(std::move(a)); });
  // This blocks the calling thread, so a disk command must not call it for another disk command:
  // the lane's single thread would wait for itself.
  return answer.get();
}

void CommandLanes::Queue::start(const CommandTable& table, size_t threads) {
  for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this, &table] { run(table); });
}

void CommandLanes::Queue::push(Job job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void CommandLanes::Queue::stop() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock so that a thread between testing the condition and going to sleep can't
    // miss it.
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

void CommandLanes::Queue::run(const CommandTable& table) {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping, and nothing is left to run
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // The lock is released by now, so other threads can push and take jobs while this one runs.
    CommandAnswer answer = table.call(job.name, job.call);
    // The call's bytes are no longer needed once it has run; let them go before answering.
    job.call = CommandCall{};
    job.done(std::move(answer));
  }
}

}  // namespace ruvex
