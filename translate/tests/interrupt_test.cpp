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

TEST(Interrupt, ReadersStopAtEveryQuestion) {
  struct Case {
    const char* name;
    std::string text;
    Result<core::Model> (*read)(std::string_view);
  };
  const Case cases[] = {{"LP", lp_text(), LpTranslator::translate},
                        {"MPS", mps_text(), MpsTranslator::translate}};
  const core::CancelCheck previous = core::set_cancel_check(counting_check);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    num_asked = 0;
    stop_at = 1 << 30;
    ASSERT_TRUE(c.read(c.text).has_value());
    const int num_questions = num_asked;
    ASSERT_GT(num_questions, 5);
    for (const int at : {1, num_questions / 3, 2 * num_questions / 3, num_questions}) {
      SCOPED_TRACE(at);
      num_asked = 0;
      stop_at = at;
      const Result<core::Model> m = c.read(c.text);
      ASSERT_FALSE(m.has_value());
      EXPECT_EQ(m.error().kind(), ErrorKind::Interrupted);
      EXPECT_EQ(num_asked, at);
    }
  }
  core::set_cancel_check(previous);
}

TEST(Interrupt, WritersStopAtEveryQuestion) {
  Result<core::Model> lp = LpTranslator::translate(lp_text());
  Result<core::Model> mps = MpsTranslator::translate(mps_text());
  ASSERT_TRUE(lp.has_value() && mps.has_value());
  struct Case {
    const char* name;
    const core::Model& model;
    Result<std::string> (*write)(const core::Model&);
  };
  const Case cases[] = {{"LP", *lp, LpTranslator::build_string},
                        {"MPS", *mps, MpsTranslator::build_string}};
  const core::CancelCheck previous = core::set_cancel_check(counting_check);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    num_asked = 0;
    stop_at = 1 << 30;
    ASSERT_TRUE(c.write(c.model).has_value());
    const int num_questions = num_asked;
    ASSERT_GT(num_questions, 5);
    for (const int at : {1, num_questions / 3, 2 * num_questions / 3, num_questions}) {
      SCOPED_TRACE(at);
      num_asked = 0;
      stop_at = at;
      const Result<std::string> text = c.write(c.model);
      ASSERT_FALSE(text.has_value());
      EXPECT_EQ(text.error().kind(), ErrorKind::Interrupted);
      EXPECT_EQ(num_asked, at);
    }
  }
  core::set_cancel_check(previous);
}

}  // namespace
}  // namespace zelkmodel::translate
