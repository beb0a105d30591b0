// stops_at_every_question.hpp: a loop that asks the cancellation check, stopped at each point
// where it asks; for the tests of every component whose loops poll.
#pragma once

#include <gtest/gtest.h>

#include "zelkmodel/core/cancel.hpp"

namespace zelkmodel::core::testing {

namespace detail {
inline int num_asked = 0;
inline int stop_at = 0;
inline bool counting_check() noexcept { return ++num_asked >= stop_at; }
}  // namespace detail

/// Runs `run` (a call returning a `Result`) once unstopped, where it must succeed, counting
/// the questions it asks; then stopped at the first, a third, the middle, two thirds and the
/// last question: each run must fail with Interrupted right at the question that stops it.
/// Needs at least `min_questions` questions (3 at the least, so the stops differ).
template <class Run>
void expect_stops_at_every_question(Run&& run, int min_questions = 3) {
  const CancelCheck previous = set_cancel_check(detail::counting_check);
  detail::num_asked = 0;
  detail::stop_at = 1 << 30;
  {
    const auto whole = run();
    EXPECT_TRUE(whole.has_value()) << whole.error().display();
  }
  const int num_questions = detail::num_asked;
  EXPECT_GE(num_questions, min_questions);
  for (const int at :
       {1, num_questions / 3, num_questions / 2, 2 * num_questions / 3, num_questions}) {
    if (at < 1) continue;
    SCOPED_TRACE(at);
    detail::num_asked = 0;
    detail::stop_at = at;
    const auto result = run();
    EXPECT_FALSE(result.has_value());
    if (!result) {
      EXPECT_EQ(result.error().kind(), ErrorKind::Interrupted);
    }
    EXPECT_EQ(detail::num_asked, at);
  }
  set_cancel_check(previous);
}

}  // namespace zelkmodel::core::testing
