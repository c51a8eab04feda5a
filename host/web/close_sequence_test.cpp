// Closing waits for the page's last calls at each step, and never for ever.
#include "host/web/close_sequence.h"

#include <gtest/gtest.h>

namespace ruvex {
namespace {

using Action = CloseSequence::Action;
using Step = CloseSequence::Step;

constexpr int64_t kMs = 1000;

TEST(CloseSequence, a_quiet_page_is_unloaded_and_the_window_quits_after_each_quiet_spell) {
  CloseSequence close;
  EXPECT_EQ(close.tick(0), Action::Wait);  // nothing happens before the user closes
  EXPECT_TRUE(close.begin(1000 * kMs));
  EXPECT_FALSE(close.begin(1010 * kMs));  // a second close request changes nothing
  EXPECT_EQ(close.step(), Step::Settling);
  EXPECT_EQ(close.tick(1100 * kMs), Action::Wait);  // the hidden page gets its moment to save
  EXPECT_EQ(close.tick(1150 * kMs), Action::UnloadPage);
  EXPECT_TRUE(close.isUnloading());
  EXPECT_EQ(close.tick(1400 * kMs), Action::Wait);  // the blank page has not loaded yet
  close.blankLoaded();
  EXPECT_EQ(close.tick(1425 * kMs), Action::Quit);
  EXPECT_EQ(close.step(), Step::Done);
  EXPECT_EQ(close.tick(1450 * kMs), Action::Wait);  // quitting is asked for once
}

TEST(CloseSequence, calls_in_flight_hold_each_step_until_answered_and_quiet) {
  CloseSequence close;
  close.callStarted(0);  // a call the page made before the close still counts
  close.begin(10 * kMs);
  close.callStarted(20 * kMs);  // the save the hidden page sends
  EXPECT_EQ(close.tick(1000 * kMs), Action::Wait);
  close.callFinished(1000 * kMs);
  close.callFinished(1200 * kMs);
  EXPECT_EQ(close.callsInFlight(), 0);
  EXPECT_EQ(close.tick(1349 * kMs), Action::Wait);  // quiet only 150 ms after the last answer
  EXPECT_EQ(close.tick(1350 * kMs), Action::UnloadPage);

  // The page-hide handlers' calls, made while the blank page loads, land before the window goes.
  close.callStarted(1360 * kMs);
  close.blankLoaded();
  EXPECT_EQ(close.tick(1600 * kMs), Action::Wait);
  close.callFinished(1700 * kMs);
  EXPECT_EQ(close.tick(1800 * kMs), Action::Wait);
  EXPECT_EQ(close.tick(1850 * kMs), Action::Quit);
}

TEST(CloseSequence, a_page_that_never_goes_quiet_is_cut_off_at_each_step_limit) {
  CloseSequence close;
  close.begin(0);
  close.callStarted(1 * kMs);  // never answered
  EXPECT_EQ(close.tick(kCloseStepLimitUs - 1), Action::Wait);
  EXPECT_EQ(close.tick(kCloseStepLimitUs), Action::UnloadPage);
  // The blank page never loads either.
  EXPECT_EQ(close.tick(2 * kCloseStepLimitUs - 1), Action::Wait);
  EXPECT_EQ(close.tick(2 * kCloseStepLimitUs), Action::Quit);
}

}  // namespace
}  // namespace ruvex
