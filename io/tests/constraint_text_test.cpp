/*
 * Checks the display and debug text of constraints and constraint collections under default, plain
 * and solution options. The fixture fills one environment with two integer variables, and `make`
 * builds each constraint over it, so the expected strings can name x and y directly.
 */
#include "zelkmodel/io/constraint_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "text_fixture.hpp"
#include "zelkmodel/error/internal_fault.hpp"
#include "zelkmodel/io/constraint_collection_text.hpp"
#include "zelkmodel/io/custom_format.hpp"

namespace zelkmodel::io {
namespace {

using core::Comparator;
using core::Constraint;
using core::ConstraintCollection;
using testing::build;
using types::Vtype;

// x, y are integer variables with ids 0 and 1.
class ConstraintText : public ::testing::Test {
 protected:
  // The names must stay in this order: ids follow insertion, and the constants `x` and `y` below
  // depend on them.
  ConstraintText() {
    for (const char* name : {"x", "y"}) (void)env.insert(name, Vtype::Integer, {}).value();
  }
  // `value()` throws when creation fails, so a malformed case ends the test instead of being
  // compared.
  Constraint make(std::initializer_list<testing::Term> terms, Comparator cmp, double rhs,
                  double offset = 0, std::optional<std::string> name = std::nullopt) const {
    return Constraint::create(build(env, terms, offset), cmp, rhs, std::move(name)).value();
  }
  core::ArcEnv env;
  static constexpr core::VarId x = 0, y = 1;
};

TEST_F(ConstraintText, StrOfWorkedExamples) {
  struct Case {
    Constraint constraint;
    const char* text;
  };
  // A coefficient of 1 is left out, the sign of a later term becomes the joining operator, and a
  // variable listed twice becomes a square.
  const Case cases[] = {
      {make({{{x}, 1}, {{y}, 2}}, Comparator::Le, 5), "x + 2 y <= 5"},
      {make({{{x}, 1}, {{y}, -1}}, Comparator::Eq, 0), "x - y == 0"},
      {make({{{x}, 3}}, Comparator::Ge, -1.5), "3 x >= -1.5"},
      {make({{{x, x}, 1}, {{y}, 1}}, Comparator::Le, 0.25), "x^2 + y <= 0.25"},
      // The offset has moved to the right side at creation.
      {make({{{x}, 1}}, Comparator::Le, 10, 3), "x <= 7"},
      {make({}, Comparator::Eq, 1e20), "0 == 100000000000000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(str(c.constraint), c.text);
    // Without options the debug form is the same text as the display form.
    EXPECT_EQ(repr(c.constraint), c.text);
  }
}

TEST_F(ConstraintText, ZeroRightSideAndDebugFormDependOnCase) {
  // Negative zero separates the cases: the default drops its sign, the plain form keeps it.
  const Constraint c = make({{{x}, 1}}, Comparator::Le, -0.0, 0, "limit");
  EXPECT_EQ(str(c), "x <= 0");
  EXPECT_EQ(repr(c), "x <= 0");
  EXPECT_EQ(str(c, FormatOpt::plain()), "x <= -0");
  // The left side is taken from the expression's own debug text, so this pins down only what the
  // constraint adds around it.
  EXPECT_EQ(repr(c, FormatOpt::plain()),
            "Constraint { lhs: " + c.lhs.debug() +
                ", rhs: -0, comparator: Le, name: \"limit\", auto_name: false }");
}

TEST_F(ConstraintText, CollectionListsEntriesUnderTheirKeys) {
  ConstraintCollection cc;
  EXPECT_EQ(str(cc), "{}");
  EXPECT_EQ(str(cc, FormatOpt::plain()), "todo");
  EXPECT_EQ(repr(cc), "ConstraintCollection { data: {} }");
  // An automatic constraint is keyed by the collection ("c0"), not by its creation name,
  // which the process-wide counter (advanced here) has moved past c0.
  (void)make({{{x}, 1}}, Comparator::Le, 1);
  const Constraint automatic = make({{{x}, 1}, {{y}, 1}}, Comparator::Le, 1);
  // Guards the premise: if the creation name were already c0, the check below could not tell a key
  // given by the collection from a kept name.
  ASSERT_NE(automatic.name, "c0");
  ASSERT_TRUE(cc.add_constraint(automatic));
  ASSERT_TRUE(cc.add_constraint(make({{{x}, 1}, {{y}, -1}}, Comparator::Eq, -0.0, 0, "balance")));
  EXPECT_EQ(str(cc), "{c0: x + y <= 1, balance: x - y == 0}");
  EXPECT_EQ(str(cc, FormatOpt::plain()), "todo");
  EXPECT_EQ(repr(cc, FormatOpt::py_sol({})), repr(cc));
  // Searching backwards from position 0 can match only at the start, so this is a prefix test that
  // leaves the rest of the long debug text open.
  EXPECT_EQ(repr(cc).rfind("ConstraintCollection { data: {\"c0\": Constraint { lhs: ", 0), 0u);
}

TEST_F(ConstraintText, SolutionPrintOptionsAreInternalFaults) {
  const Constraint c = make({{{x}, 1}}, Comparator::Le, 1);
  ConstraintCollection cc;
  const FormatOpt sol = FormatOpt::py_sol({});
  // Hands back the fault's message so that its exact wording can be compared. A call that raises
  // nothing yields "no fault" and shows up as a mismatch.
  const auto fault_text = [](auto render) -> std::string {
    try {
      render();
    } catch (const error::InternalFault& fault) {
      return fault.what();
    }
    return "no fault";
  };
  EXPECT_EQ(fault_text([&] { (void)str(c, sol); }), "cannot format Constraint for PySol opts");
  EXPECT_EQ(fault_text([&] { (void)repr(c, sol); }), "cannot format Constraint for PySol opts");
  // Only the display form of a collection is expected to refuse these options; its debug form
  // accepted them in the test above.
  EXPECT_EQ(fault_text([&] { (void)str(cc, sol); }),
            "cannot format ConstraintCollection for PySol opts");
}

}  // namespace
}  // namespace zelkmodel::io
