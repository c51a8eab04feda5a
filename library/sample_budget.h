// A budget of decoded-sample bytes shared by threads that decode designs at the same time, so that
// working out several designs' facts at once stays bounded in memory, and the share of the
// machine's memory it is given.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace ruvex {

// The memory this process may use: the machine's physical memory, or its control group's limit
// when that is lower; 0 when neither can be found.
uint64_t usableMemoryBytes();

// The budget for designs decoded at once out of that much memory: a quarter of it, from 512 MiB
// (also when the memory is unknown) to 4 GiB.
uint64_t samplesShare(uint64_t memoryBytes);

class SampleBudget {
 public:
  explicit SampleBudget(uint64_t limit) : limit_(limit) {}
  SampleBudget(const SampleBudget&) = delete;
  SampleBudget& operator=(const SampleBudget&) = delete;

  // Bytes taken from the budget, given back when it goes out of scope.
  class Hold {
   public:
    Hold(SampleBudget& budget, uint64_t bytes) : budget_(&budget), bytes_(bytes) {}
    Hold(Hold&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) { other.budget_ = nullptr; }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    Hold& operator=(Hold&&) = delete;
    ~Hold() {
      if (budget_ != nullptr) budget_->giveBack(bytes_);
    }

   private:
    SampleBudget* budget_;
    uint64_t bytes_;
  };

  // Waits until the bytes fit beside what others hold. A request larger than the whole budget is
  // let through once nothing else is held, so no design is refused for its size here.
  Hold take(uint64_t bytes) {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return held_ == 0 || held_ + bytes <= limit_; });
    held_ += bytes;
    return Hold(*this, bytes);
  }

  uint64_t held() const {
    std::lock_guard lock(mutex_);
    return held_;
  }

 private:
  void giveBack(uint64_t bytes) {
    {
      std::lock_guard lock(mutex_);
      held_ -= bytes;
    }
    freed_.notify_all();
  }

  const uint64_t limit_;
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  uint64_t held_ = 0;
};

}  // namespace ruvex
