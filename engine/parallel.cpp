// The parallel loop and the usable core count.
#include "engine/parallel.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace ruvex {

namespace {

// The helpers of one loop still at work.
class Running {
 public:
  void add() {
    std::lock_guard hold(lock_);
    ++count_;
  }
  void finished() {
    std::lock_guard hold(lock_);
    if (--count_ == 0) ended_.notify_one();
  }
  void wait() {
    std::unique_lock hold(lock_);
    ended_.wait(hold, [&] { return count_ == 0; });
  }

 private:
  std::mutex lock_;
  std::condition_variable ended_;
  unsigned count_ = 0;
};

// A thread kept for the loops: it takes one loop's work at a time and then waits among the idle
// helpers for the next. A loop has its helpers to itself, as if it had started them, without
// starting a thread each time: the arrangement runs a loop for every sheet it packs, and starting
// and ending threads took a good part of the shorter packs.
class Helper {
 public:
  // A new helper on its own thread; none when the system has no more threads to give.
  static Helper* start();

  // Hands an idle helper its part of a loop: work(worker), then running->finished().
  void give(const std::function<void(unsigned)>* work, unsigned worker, Running* running) {
    {
      std::lock_guard hold(lock_);
      work_ = work, worker_ = worker, running_ = running;
    }
    wake_.notify_one();
  }

 private:
  void serve();

  std::mutex lock_;
  std::condition_variable wake_;
  const std::function<void(unsigned)>* work_ = nullptr;
  unsigned worker_ = 0;
  Running* running_ = nullptr;
};

// The idle helpers, up to a few per core; a helper beyond them ends once its work is done. Never
// destroyed: a helper may still come back to it while the process ends.
class IdleHelpers {
 public:
  Helper* take() {
    {
      std::lock_guard hold(lock_);
      if (!idle_.empty()) {
        Helper* h = idle_.back();
        idle_.pop_back();
        return h;
      }
    }
    return Helper::start();
  }

  bool keep(Helper* h) {
    std::lock_guard hold(lock_);
    if (idle_.size() >= kept_) return false;
    idle_.push_back(h);
    return true;
  }

 private:
  std::mutex lock_;
  std::vector<Helper*> idle_;
  const size_t kept_ = 2 * size_t{usableCores()};
};

IdleHelpers& idleHelpers() {
  static IdleHelpers* const helpers = new IdleHelpers;
  return *helpers;
}

Helper* Helper::start() {
  Helper* h = new (std::nothrow) Helper;
  if (!h) return nullptr;
  try {
    std::thread([h] { h->serve(); }).detach();
  } catch (...) {  // no more threads to be had, or no memory for one
    delete h;
    return nullptr;
  }
  return h;
}

void Helper::serve() {
  for (;;) {
    const std::function<void(unsigned)>* work;
    unsigned worker;
    Running* running;
    {
      std::unique_lock hold(lock_);
      wake_.wait(hold, [&] { return running_ != nullptr; });
      work = work_, worker = worker_, running = running_;
      running_ = nullptr;
    }
    (*work)(worker);
    // Back among the idle ones before the loop hears it is done, so that the loop's next round
    // finds this helper again. The loop's state is not touched after finished().
    const bool kept = idleHelpers().keep(this);
    running->finished();
    if (!kept) {
      delete this;
      return;
    }
  }
}

}  // namespace

unsigned usableCores() {
#ifdef _WIN32
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
    return static_cast<unsigned>(std::popcount(static_cast<uint64_t>(process)));
#else
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

void parallelFor(size_t count, unsigned threads, const std::function<void(size_t, unsigned)>& task) {
  threads = static_cast<unsigned>(std::min<size_t>(std::max(1u, threads), count));
  if (threads <= 1) {
    for (size_t i = 0; i < count; ++i) task(i, 0);
    return;
  }
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr failure;
  std::mutex failureLock;
  const std::function<void(unsigned)> work = [&](unsigned worker) {
    try {
      for (size_t i; !failed.load(std::memory_order_relaxed) && (i = next.fetch_add(1)) < count;)
        task(i, worker);
    } catch (...) {
      std::lock_guard hold(failureLock);
      if (!failure) failure = std::current_exception();
      failed = true;
    }
  };
  Running running;
  for (unsigned t = 1; t < threads; ++t) {
    Helper* helper = idleHelpers().take();
    if (!helper) break;  // no more threads to be had
    running.add();
    helper->give(&work, t, &running);
  }
  work(0);
  running.wait();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace ruvex
