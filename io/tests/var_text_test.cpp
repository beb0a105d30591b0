/*
 * Pins the str and repr texts of variables, bounds and environments. Variables are made in a real
 * environment, because their text depends on its present state: removing a variable changes what
 * an existing reference prints. Format options that a type does not support must raise
 * InternalFault rather than fall back to another text.
 */
#include "zelkmodel/io/var_text.hpp"

#include <gtest/gtest.h>

#include "zelkmodel/error/internal_fault.hpp"
#include "zelkmodel/io/custom_format.hpp"

namespace zelkmodel::io {
namespace {

using core::Bound;
using core::LazyBounds;
using types::Vtype;

core::VarRef add(core::ArcEnv& env, const char* name, Vtype vtype,
                 std::optional<LazyBounds> bounds = std::nullopt) {
  return env.insert(name, vtype, bounds).value();
}

TEST(VarText, StrShowsBoundsOnlyForIntegerAndReal) {
  core::ArcEnv env;
  const auto x = add(env, "x", Vtype::Binary);
  struct Case {
    core::VarRef var;
    const char* text;
  };
  // A bound that does not limit the variable is left out, so an Integer added without bounds shows
  // just lower=0, and a Real with neither limit shows no parentheses. The last row checks that
  // negative zero prints as 0 and that a small number is written out in decimals, not with an
  // exponent.
  const Case cases[] = {
      {x, "x: Binary"},
      {add(env, "s", Vtype::Spin), "s: Spin"},
      {env.insert_inverted(x).value(), "~x: InvertedBinary"},
      {add(env, "i", Vtype::Integer), "i: Integer(lower=0)"},
      {add(env, "j", Vtype::Integer, LazyBounds{Bound::bounded(-3), Bound::bounded(7)}),
       "j: Integer(lower=-3, upper=7)"},
      {add(env, "r", Vtype::Real, LazyBounds{Bound::unbounded(), Bound::bounded(2.5)}),
       "r: Real(upper=2.5)"},
      {add(env, "u", Vtype::Real, LazyBounds{Bound::unbounded(), std::nullopt}), "u: Real"},
      {add(env, "z", Vtype::Real, LazyBounds{Bound::bounded(-0.0), Bound::bounded(-1e-7)}),
       "z: Real(lower=0, upper=-0.0000001)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(str(c.var), c.text);
  }
}

TEST(VarText, ReprAndDeletedVariables) {
  core::ArcEnv env;
  const auto x = add(env, "x", Vtype::Binary);
  // The id is read from the environment, not written into the expected text, so the test does not
  // depend on which id it was given.
  const std::string env_id = std::to_string(env.id());
  EXPECT_EQ(repr(x), "Variable(name=\"x\", vtype=Binary, id=0, env=" + env_id + ")");
  // The reference x outlives the removal; from here on it must print as deleted, with its id still
  // shown by repr.
  env.remove(x);
  EXPECT_EQ(str(x), "<deleted>");
  EXPECT_EQ(repr(x), "DeletedVariable(id=0, env=" + env_id + ")");
  EXPECT_EQ(str(x, FormatOpt::plain()), "<deleted>");
  EXPECT_EQ(repr(x, FormatOpt::plain()), "Var(id=0, env_id=" + env_id + ")");
  EXPECT_THROW((void)str(x, FormatOpt::py_sol({})), error::InternalFault);
}

// Concrete bounds print -0.0 as 0, while the repr of lazy bounds keeps -0. In lazy bounds None
// means not given, which is distinct from Unbounded, a value given on purpose. The str of lazy
// bounds still says Bounds; only repr names LazyBounds.
TEST(BoundsText, ZeroRuleAppliesToConcreteBoundsOnly) {
  EXPECT_EQ(str(core::Bounds{Bound::bounded(-0.0), Bound::bounded(1)}), "Bounds(lower=0, upper=1)");
  EXPECT_EQ(repr(core::Bounds{Bound::bounded(-1), Bound::unbounded()}),
            "Bounds(lower=-1, upper=Unbounded)");
  EXPECT_EQ(str(LazyBounds{std::nullopt, Bound::bounded(5)}), "Bounds(lower=None, upper=5)");
  EXPECT_EQ(repr(LazyBounds{Bound::bounded(-0.0), std::nullopt}),
            "LazyBounds(lower=-0, upper=None)");
  EXPECT_EQ(repr(LazyBounds{}), "LazyBounds(lower=None, upper=None)");
  EXPECT_EQ(str(LazyBounds{Bound::unbounded(), Bound::bounded(2.5)}),
            "Bounds(lower=Unbounded, upper=2.5)");
}

TEST(EnvironmentText, NamesInTableOrder) {
  core::ArcEnv env;
  const auto x = add(env, "x", Vtype::Binary);
  const auto y = add(env, "y", Vtype::Real);
  add(env, "w", Vtype::Real);
  ASSERT_TRUE(env.insert_inverted(x));
  env.remove(y);
  const std::string id = std::to_string(env.id());
  // Removing y leaves no gap, and the rest keep the order of insertion, with the inverted variable
  // last.
  EXPECT_EQ(str(*env.read()), "Environment " + id + "\n  x, w, ~x");
  const core::Environment empty;
  // An empty environment still gets its second line, holding the indent alone.
  EXPECT_EQ(str(empty), "Environment " + std::to_string(empty.id()) + "\n  ");
  EXPECT_THROW((void)str(empty, FormatOpt::plain()), error::InternalFault);
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the rest of the repr open.
  EXPECT_EQ(repr(*env.read()).rfind("Environment { id: " + id + ", variables: {0: Variable", 0),
            0u);
}

}  // namespace
}  // namespace zelkmodel::io
