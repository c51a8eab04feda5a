// How a window closes without losing the page's last calls: hidden first (the page sees that it is
// no longer visible and saves what is pending), then, once the calls have gone quiet, the page is
// unloaded (its page-hide handlers run and their calls are still served), then, once those have gone
// quiet too, the process may end. No step waits for ever: a page that keeps calling is cut off after
// kCloseStepLimitUs.
//
// The sequence only keeps time and counts calls; the window drives it from a timer and does what
// each tick asks. Times are microseconds on any steady clock.
#pragma once

#include <cstdint>

namespace ruvex {

// How long no call may have started or ended before a step counts as settled.
inline constexpr int64_t kCloseQuietUs = 150'000;
// How long one step may wait for the page at most.
inline constexpr int64_t kCloseStepLimitUs = 3'000'000;
// How often the window should tick the sequence while it runs.
inline constexpr unsigned kCloseTickMs = 25;

class CloseSequence {
 public:
  enum class Step { Open, Settling, Unloading, Done };
  // What the window does after a tick.
  enum class Action { Wait, UnloadPage, Quit };

  // The user asked to close. True only the first time: the window then hides and starts ticking.
  bool begin(int64_t nowUs);

  // A call from the page was taken in, or answered.
  void callStarted(int64_t nowUs);
  void callFinished(int64_t nowUs);

  // The blank page that replaces the page while unloading has finished loading.
  void blankLoaded() { blankLoaded_ = true; }

  // Moves the sequence on; UnloadPage and Quit are each asked for once.
  Action tick(int64_t nowUs);

  Step step() const { return step_; }
  bool isClosing() const { return step_ != Step::Open; }
  bool isUnloading() const { return step_ == Step::Unloading; }
  int callsInFlight() const { return inFlight_; }

 private:
  bool isQuiet(int64_t nowUs) const;

  Step step_ = Step::Open;
  int inFlight_ = 0;
  int64_t lastActivityUs_ = 0;
  int64_t stepStartedUs_ = 0;
  bool blankLoaded_ = false;
};

}  // namespace ruvex
