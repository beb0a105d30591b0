/*
 * Checks the text of expressions: order of terms, signs, powers, special numbers and unusual
 * names. Most cases pair an expression built over the fixture's environment with its expected
 * string and call `expression_text` directly. The last test goes through `str` and `repr` to show
 * that options change nothing, and through `append_expression_text` to show that earlier text is
 * kept.
 */
#include "zelkmodel/io/expr_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "text_fixture.hpp"
#include "zelkmodel/io/custom_format.hpp"

namespace zelkmodel::io {
namespace {

using core::Expression;
using core::VarId;
using testing::build;
using types::Vtype;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// x, y, z are integer variables with ids 0, 1, 2, so squares and cubes stay as written.
class ExprText : public ::testing::Test {
 protected:
  // Ids follow insertion order, so reordering these names would break the constants below.
  ExprText() {
    for (const char* name : {"x", "y", "z"}) (void)env.insert(name, Vtype::Integer, {}).value();
  }
  core::ArcEnv env;
  static constexpr VarId x = 0, y = 1, z = 2;
};

TEST_F(ExprText, WorkedExamples) {
  struct Case {
    Expression expr;
    const char* text;
  };
  // Higher degrees come first. Within the cubic terms the order of adding is kept: the two rows
  // with x^2 y and y^2 z hold the same terms and differ only in that order.
  const Case cases[] = {
      {build(env, {}), "0"},
      {build(env, {}, 5), "5"},
      {build(env, {}, -2.5), "-2.5"},
      {build(env, {{{x}, 1}}), "x"},
      {build(env, {{{x}, -1}}), "-x"},
      {build(env, {{{x}, 2}}, 3), "2 x + 3"},
      {build(env, {{{x}, 1}, {{y}, -1}}, -1), "x - y - 1"},
      {build(env, {{{x}, -1.5}, {{y}, 4}}), "-1.5 x + 4 y"},
      {build(env, {{{x, x}, 1}, {{x, y}, 3}, {{z}, -2}}, 0.5), "x^2 + 3 x y - 2 z + 0.5"},
      {build(env, {{{x, y, z}, 2}, {{x}, -1}}), "2 x y z - x"},
      {build(env, {{{x, y, z}, 1}, {{x, x}, -2}}), "x y z - 2 x^2"},
      {build(env, {{{x, y}, -1}, {{x}, 1}}), "-x y + x"},
      {build(env, {{{x, x, x}, 4}}), "4 x^3"},
      {build(env, {{{x, x, y}, 1}, {{y, y, z}, -1}}), "x^2 y - y^2 z"},
      {build(env, {{{y, y, z}, -1}, {{x, x, y}, 1}}), "-y^2 z + x^2 y"},
      {build(env, {{{x}, 1e20}}), "100000000000000000000 x"},
  };
  for (const Case& c : cases) {
    // Names the failing row, since the expectation is shared by all of them.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(expression_text(c.expr), c.text);
  }
}

TEST_F(ExprText, CoefficientsSignsAndGroups) {
  struct Case {
    Expression expr;
    const char* text;
  };
  // The first term carries its sign directly, while a later one gives it to the operator: a
  // coefficient of -inf reads "-inf x" alone but "x - inf y" in second place. NaN joins with a
  // plus. Within a term the factors are sorted by id and repeats are gathered, so z, y, x, y
  // becomes x y^2 z.
  const Case cases[] = {
      // Stored zeros are no terms; a negative-zero offset is no constant.
      {build(env, {{{x}, 0}, {{x, y}, 0}}), "0"},
      {build(env, {{{x}, 0}}, 3), "3"},
      {build(env, {}, -0.0), "0"},
      {build(env, {}, 0.1), "0.1"},
      {build(env, {{{x}, 1}, {{y}, -1.5}}), "x - 1.5 y"},
      {build(env, {{{x}, 1}, {{y}, -1}}), "x - y"},
      {build(env, {{{x}, 1.0000001}}), "1.0000001 x"},
      {build(env, {{{x}, kNaN}}), "NaN x"},
      {build(env, {{{x}, 1}, {{y}, kNaN}}), "x + NaN y"},
      {build(env, {{{x}, kInf}}), "inf x"},
      {build(env, {{{x}, 1}, {{y}, kInf}}), "x + inf y"},
      {build(env, {{{x}, -kInf}}), "-inf x"},
      {build(env, {{{x}, 1}, {{y}, -kInf}}), "x - inf y"},
      {build(env, {{{x}, 1}}, kNaN), "x + NaN"},
      {build(env, {}, -kInf), "-inf"},
      // Groups stand highest degree first, whatever the order of adding.
      {build(env, {{{x}, 1}, {{x, y}, 1}}, 3), "x y + x + 3"},
      {build(env, {{{y, x}, 1}}), "x y"},
      {build(env, {{{z, y, x, y}, -0.5}}), "-0.5 x y^2 z"},
      {build(env, {{{x, y, z}, 1}, {{x}, -1}}, -2), "x y z - x - 2"},
      {build(env, {{{x, y}, -2}, {{x, z}, -1}, {{y}, -3}}), "-2 x y - x z - 3 y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(expression_text(c.expr), c.text);
  }
}

// Names that bypass the naming rule (as decoders rebuild them) go through the same clean-up:
// runs of Unicode white space become one blank.
TEST(ExprTextNames, WhiteSpaceRunsCollapseAndDeletedVariablesAreNamed) {
  // The records are made by hand and passed to `restore`, whereas the other environments here are
  // filled through `insert`.
  std::vector<std::pair<VarId, core::Variable>> records;
  records.emplace_back(0, core::Variable::create("a\t\n b", Vtype::Real, {}).value());
  records.emplace_back(1, core::Variable::create("c\u00A0\u2003\u3000d", Vtype::Real, {}).value());
  // U+200B is not Unicode white space, so it must survive the clean-up that turns the tab, newline
  // and wide blanks of the other two names into one blank.
  records.emplace_back(2, core::Variable::create("e\u200Bf", Vtype::Real, {}).value());
  const core::ArcEnv env(core::Environment::restore(std::move(records), std::nullopt).value());
  EXPECT_EQ(expression_text(build(env, {{{0}, 1}, {{1}, 2}, {{2}, -1}})), "a b + 2 c d - e\u200Bf");

  core::ArcEnv other;
  const core::VarRef gone = other.insert("g", Vtype::Binary, {}).value();
  // Built before the removal on purpose: the expression still refers to the id afterwards, and its
  // text has to show a placeholder for the name.
  const Expression expr = build(other, {{{gone.id()}, 2}}, 1);
  other.remove(gone);
  EXPECT_EQ(expression_text(expr), "2 <deleted> + 1");
}

TEST_F(ExprText, StrIgnoresOptionsAndReprIsTheDebugText) {
  const Expression expr = build(env, {{{x}, 2}, {{x, y}, 1}}, 1);
  for (const FormatOpt& opt : {FormatOpt{}, FormatOpt::plain(), FormatOpt::py_sol({})}) {
    EXPECT_EQ(str(expr, opt), "x y + 2 x + 1");
    EXPECT_EQ(repr(expr, opt), expr.debug());
  }
  // Starting from a filled string shows that the function appends, and that an empty expression
  // still gives "0".
  std::string out = "lhs: ";
  append_expression_text(out, build(env, {}));
  EXPECT_EQ(out, "lhs: 0");
}

}  // namespace
}  // namespace zelkmodel::io
