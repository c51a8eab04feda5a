// The steps of closing a window, kept apart from any toolkit so they can be tested on their own.
#include "host/web/close_sequence.h"

#include <cassert>

namespace ruvex {

// A state machine that goes from Open through Settling and Unloading to Done, moved on only by
// begin and tick; the call hooks merely feed the count and the time that isQuiet reads.
bool CloseSequence::begin(int64_t nowUs) {
  if (step_ != Step::Open) return false;
  step_ = Step::Settling;
  stepStartedUs_ = nowUs;
  return true;
}

void CloseSequence::callStarted(int64_t nowUs) {
  ++inFlight_;
  lastActivityUs_ = nowUs;
}

void CloseSequence::callFinished(int64_t nowUs) {
  assert(inFlight_ > 0);
  --inFlight_;
  lastActivityUs_ = nowUs;
}

bool CloseSequence::isQuiet(int64_t nowUs) const {
  // The step's own age counts too, so a page long idle still gets its 150 ms: begun at 1000 ms, it
  // is quiet at 1150 ms at the earliest.
  return inFlight_ == 0 && nowUs - lastActivityUs_ >= kCloseQuietUs &&
         nowUs - stepStartedUs_ >= kCloseQuietUs;
}

CloseSequence::Action CloseSequence::tick(int64_t nowUs) {
  const bool overdue = nowUs - stepStartedUs_ >= kCloseStepLimitUs;
  switch (step_) {
    case Step::Open:
    case Step::Done:
      return Action::Wait;
    case Step::Settling:
      if (!isQuiet(nowUs) && !overdue) return Action::Wait;
      step_ = Step::Unloading;
      // Restarting the clock gives unloading its own quiet spell and its own full limit.
      stepStartedUs_ = nowUs;
      return Action::UnloadPage;
    case Step::Unloading:
      if (!(blankLoaded_ && isQuiet(nowUs)) && !overdue) return Action::Wait;
      step_ = Step::Done;
      return Action::Quit;
  }
  return Action::Wait;
}

}  // namespace ruvex
