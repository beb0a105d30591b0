// LP and MPS reading and writing stopped by the cancellation check, wherever it stops them.
#include <gtest/gtest.h>

#include <string>

#include "zelkmodel/core/cancel.hpp"
#include "zelkmodel/translate/lp_translator.hpp"
#include "zelkmodel/translate/mps_translator.hpp"

namespace zelkmodel::translate {
namespace {

// Counts its questions and answers stop from question `stop_at` on.
int num_asked = 0;
int stop_at = 0;
bool counting_check() noexcept { return ++num_asked >= stop_at; }

// 8000 constraints over 16000 variables, with products for the expression builder, and a
// long one.
std::string lp_text() {
  std::string text =
      "Minimize\n obj: [ x0 * x1 + 2 x1 ^ 2 ] / 2 + ( x0 + x1 ) ( x2 - 3 )\nSubject To\n";
  for (int i = 0; i < 8000; ++i) {
    const std::string k = std::to_string(i);
    text += " c" + k + ": x" + k + " + 2 y" + k + " - [ x" + k + " * y" + k + " ] <= " + k + "\n";
  }
  // A plain sum, read without tokens.
  text += " long:";
  for (int i = 0; i < 16000; ++i) text += " + y" + std::to_string(i);
  text += " >= 0\n";
  return text + "Bounds\n x0 <= 4\nGenerals\n x1\nEnd\n";
}

std::string mps_text() {
  std::string text = "NAME big\nROWS\n N obj\n";
  for (int i = 0; i < 8000; ++i) text += " L c" + std::to_string(i) + "\n";
  text += "COLUMNS\n";
  for (int i = 0; i < 8000; ++i) {
    const std::string k = std::to_string(i);
    text += " x" + k + " obj 1 c" + k + " 2\n y" + k + " c" + k + " -1\n";
  }
  text += "RHS\n rhs c0 4\nENDATA\n";
  return text;
}

// Runs `run` once to count its questions, then stopped at the first, at a third, at two
// thirds and at the last: each run fails with Interrupted right at the question that stops.
template <class Run>
void expect_stops_at_every_question(Run&& run) {
  const core::CancelCheck previous = core::set_cancel_check(counting_check);
  num_asked = 0;
  stop_at = 1 << 30;
  ASSERT_TRUE(run().has_value());
  const int num_questions = num_asked;
  ASSERT_GT(num_questions, 5);
  for (const int at : {1, num_questions / 3, 2 * num_questions / 3, num_questions}) {
    SCOPED_TRACE(at);
    num_asked = 0;
    stop_at = at;
    const auto result = run();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), ErrorKind::Interrupted);
    EXPECT_EQ(num_asked, at);
  }
  core::set_cancel_check(previous);
}

TEST(Interrupt, ReadersStopAtEveryQuestion) {
  const std::string lp = lp_text();
  const std::string mps = mps_text();
  {
    SCOPED_TRACE("LP");
    expect_stops_at_every_question([&] { return LpTranslator::translate(lp); });
  }
  {
    SCOPED_TRACE("MPS");
    expect_stops_at_every_question([&] { return MpsTranslator::translate(mps); });
  }
}

TEST(Interrupt, WritersStopAtEveryQuestion) {
  Result<core::Model> lp = LpTranslator::translate(lp_text());
  Result<core::Model> mps = MpsTranslator::translate(mps_text());
  ASSERT_TRUE(lp.has_value() && mps.has_value());
  {
    SCOPED_TRACE("LP");
    expect_stops_at_every_question([&] { return LpTranslator::build_string(*lp); });
  }
  {
    SCOPED_TRACE("MPS");
    expect_stops_at_every_question([&] { return MpsTranslator::build_string(*mps); });
  }
}

}  // namespace
}  // namespace zelkmodel::translate
