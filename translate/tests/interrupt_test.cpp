// LP and MPS reading and writing stopped by the cancellation check, wherever it stops them.
#include <gtest/gtest.h>

#include <string>

#include "core/tests/stops_at_every_question.hpp"
#include "zelkmodel/translate/lp_translator.hpp"
#include "zelkmodel/translate/mps_translator.hpp"

namespace zelkmodel::translate {
namespace {

// 8000 constraints over 16000 variables, with products for the expression builder, and a
// long one.
std::string lp_text() {
  std::string text =
      "Minimize\n obj: [ x0 * x1 + 2 x1 ^ 2 ] / 2 + ( x0 + x1 ) ( x2 - 3 )\nSubject To\n";
  // Each row has its own pair of variables and one product: i = 3 gives "c3: x3 + 2 y3 - [ x3 * y3
  // ] <= 3".
  for (int i = 0; i < 8000; ++i) {
    const std::string k = std::to_string(i);
    text += " c" + k + ": x" + k + " + 2 y" + k + " - [ x" + k + " * y" + k + " ] <= " + k + "\n";
  }
  // A plain sum, read without tokens.
  text += " long:";
  // y0 to y7999 already occur in the rows above; y8000 to y15999 first appear in this sum.
  for (int i = 0; i < 16000; ++i) text += " + y" + std::to_string(i);
  text += " >= 0\n";
  return text + "Bounds\n x0 <= 4\nGenerals\n x1\nEnd\n";
}

// A purely linear model of 8000 rows, each over its own two columns: row i reads 2 xi - yi <= its
// right-hand side.
std::string mps_text() {
  std::string text = "NAME big\nROWS\n N obj\n";
  for (int i = 0; i < 8000; ++i) text += " L c" + std::to_string(i) + "\n";
  text += "COLUMNS\n";
  // MPS wants the entries of a column together, so both entries of x stand on one line before y
  // begins.
  for (int i = 0; i < 8000; ++i) {
    const std::string k = std::to_string(i);
    text += " x" + k + " obj 1 c" + k + " 2\n y" + k + " c" + k + " -1\n";
  }
  // Only c0 gets a right-hand side; the format takes the others as 0.
  text += "RHS\n rhs c0 4\nENDATA\n";
  return text;
}

using core::testing::expect_stops_at_every_question;

TEST(Interrupt, ReadersStopAtEveryQuestion) {
  // Both texts are built before the checks, so the callables below do nothing but read.
  const std::string lp = lp_text();
  const std::string mps = mps_text();
  {
    SCOPED_TRACE("LP");
    expect_stops_at_every_question([&] { return LpTranslator::translate(lp); }, 6);
  }
  {
    SCOPED_TRACE("MPS");
    expect_stops_at_every_question([&] { return MpsTranslator::translate(mps); }, 6);
  }
}

TEST(Interrupt, WritersStopAtEveryQuestion) {
  // Reading happens here, outside the checked callables, so only writing is exercised below.
  Result<core::Model> lp = LpTranslator::translate(lp_text());
  Result<core::Model> mps = MpsTranslator::translate(mps_text());
  // Must precede the dereferences of both results.
  ASSERT_TRUE(lp.has_value() && mps.has_value());
  {
    SCOPED_TRACE("LP");
    expect_stops_at_every_question([&] { return LpTranslator::build_string(*lp); }, 6);
  }
  {
    SCOPED_TRACE("MPS");
    expect_stops_at_every_question([&] { return MpsTranslator::build_string(*mps); }, 6);
  }
}

}  // namespace
}  // namespace zelkmodel::translate
