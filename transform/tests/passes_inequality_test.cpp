// The passes "ge-to-le-constraints" and "le-to-eq-constraints" and the analysis
// "min-value-for-constraint".
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "passes_fixture.hpp"
#include "zelkmodel/core/sqids.hpp"
#include "zelkmodel/transform/passes/ge_to_le_constraints_pass.hpp"
#include "zelkmodel/transform/passes/le_to_eq_constraints_pass.hpp"
#include "zelkmodel/transform/passes/min_value_for_constraint_analysis.hpp"

namespace zelkmodel::transform {
namespace {

using testing::add_vars;
using testing::bits;
using testing::constrain;
using testing::poly;
using testing::range;
using types::Comparator;
using types::Vtype;

core::Model binary_model() {
  core::Model m = core::Model::create("m");
  add_vars(m, {"x", "y", "z"}, Vtype::Binary);
  return m;
}

bool same_contents(const core::Expression& a, const core::Expression& b) {
  return a.equal_contents(b) && b.equal_contents(a);
}

TEST(GeToLeConstraintsPass, FlipsGreaterEqualConstraints) {
  core::Model m = binary_model();
  constrain(m, "ge", {{{"x"}, 1.0}, {{"y"}, 2.0}}, Comparator::Ge, 3.0);
  constrain(m, "zero", {{{"x"}, 1.0}}, Comparator::Ge, 0.0);
  constrain(m, "le", {{{"z"}, 1.0}}, Comparator::Le, 1.0);
  Result<TransformationOutcome> out = GeToLeConstraintsPass().run(std::move(m), {});
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->action, ActionType::DidTransform);
  const core::Model& r = out->model;
  const core::Constraint& ge = r.constraints["ge"];
  EXPECT_EQ(ge.comparator, Comparator::Le);
  EXPECT_EQ(ge.rhs, -3.0);
  EXPECT_TRUE(same_contents(ge.lhs, poly(r, {{{"x"}, -1.0}, {{"y"}, -2.0}})));
  EXPECT_EQ(bits(r.constraints["zero"].rhs), bits(-0.0));
  EXPECT_TRUE(same_contents(r.constraints["le"].lhs, poly(r, {{{"z"}, 1.0}})));
  EXPECT_EQ(r.constraints["le"].comparator, Comparator::Le);

  core::Model only_le = binary_model();
  constrain(only_le, "le", {{{"z"}, 1.0}}, Comparator::Le, 1.0);
  constrain(only_le, "eq", {{{"z"}, 1.0}}, Comparator::Eq, 1.0);
  EXPECT_EQ(GeToLeConstraintsPass().run(std::move(only_le), {})->action, ActionType::DidNothing);
}

TEST(MinValueForConstraintAnalysis, LowerBoundOfEachLeftSide) {
  core::Model m = binary_model();
  add_vars(m, {"n"}, Vtype::Integer, range(0, 10));
  add_vars(m, {"u"}, Vtype::Integer);  // [0, unbounded): the coefficient rule applies
  add_vars(m, {"s"}, Vtype::Spin);
  struct Case {
    const char* name;
    std::vector<testing::Term> lhs;
    double lhs_constant;  // left in the left side, as a substitution may leave it
    double expected;
  };
  const Case cases[] = {
      {"mixed", {{{"x"}, 3}, {{"y"}, -2}, {{"x", "z"}, 4}, {{"x", "y", "z"}, -5}}, 0, -7},
      {"no negative coefficient", {{{"x"}, 1}, {{"y"}, 1}}, 0, -0.0},
      {"constant", {{{"x"}, -1}}, -2, -3},
      {"integer variable", {{{"n"}, -1}}, 0, -10},
      {"positive part of a bounded variable", {{{"n"}, 1}, {{"x"}, -1}}, 0, -1},
      {"spin", {{{"s"}, 2}, {{"y"}, -1}}, 0, -3},
      {"unbounded integer", {{{"u"}, 2}, {{"u"}, -5}, {{"x"}, -1}}, 0, -4},
      {"positive constant", {{{"x"}, -1}}, 2, -1},
  };
  for (const Case& c : cases) {
    auto made = core::Constraint::create(poly(m, c.lhs), Comparator::Le, 7.0, c.name);
    ASSERT_TRUE(made.has_value());
    made->lhs.set_offset(c.lhs_constant);
    ASSERT_TRUE(m.constraints.add_constraint(std::move(*made)).has_value());
  }
  const auto element = MinValueForConstraintAnalysis().run(m, {}).value().value();
  const auto& vals = std::get<MinConstraintValues>(element).vals;
  ASSERT_EQ(vals.size(), std::size(cases));
  auto it = vals.begin();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(it->first, c.name);
    EXPECT_EQ(bits(it->second), bits(c.expected)) << it->second;
    ++it;
  }
  EXPECT_TRUE(std::get<MinConstraintValues>(
                  MinValueForConstraintAnalysis().run(binary_model(), {}).value().value())
                  .vals.empty());
}

AnalysisCache minima(const std::vector<std::pair<std::string, double>>& values) {
  MinConstraintValues element;
  for (const auto& [name, v] : values) element.vals.emplace(name, v);
  AnalysisCache cache;
  cache.insert("min-value-for-constraint", std::move(element));
  return cache;
}

TEST(LeToEqConstraintsPass, AddsAnIntegerSlackPerLessEqual) {
  core::Model m = binary_model();
  constrain(m, "c1", {{{"x"}, 1}, {{"y"}, 1}, {{"z"}, -2}}, Comparator::Le, 1.0);
  constrain(m, "e", {{{"x"}, 1}}, Comparator::Eq, 1.0);
  constrain(m, "c2", {{{"x"}, 1}, {{"y"}, 1}}, Comparator::Le, -1.0);
  Result<TransformationOutcome> out =
      LeToEqConstraintsPass().run(std::move(m), minima({{"c1", -2.0}, {"e", 0.0}, {"c2", -0.0}}));
  ASSERT_TRUE(out.has_value()) << out.error().display();
  EXPECT_EQ(out->action, ActionType::DidTransform);
  EXPECT_EQ(std::get<SlackVariables>(*out->analysis).names,
            (std::vector<std::string>{"slack_c1", "slack_c2"}));
  const core::Model& r = out->model;
  const core::Constraint& c1 = r.constraints["c1"];
  EXPECT_EQ(c1.comparator, Comparator::Eq);
  EXPECT_EQ(c1.rhs, 0.0);
  EXPECT_TRUE(
      same_contents(c1.lhs, poly(r, {{{"x"}, 1}, {{"y"}, 1}, {{"z"}, -2}, {{"slack_c1"}, -1}})));
  const core::VarRef slack = r.var("slack_c1").value();
  EXPECT_EQ(slack.vtype().value(), Vtype::Integer);
  EXPECT_EQ(slack.bounds().value(),
            (core::Bounds{core::Bound::bounded(-2), core::Bound::bounded(1)}));
  // The minimum is not compared with the right side; -0.0 counts as a whole number.
  const core::Bounds b2 = r.var("slack_c2").value().bounds().value();
  EXPECT_EQ(bits(b2.lower.value()), bits(-0.0));
  EXPECT_EQ(b2.upper.value(), -1.0);
  EXPECT_EQ(r.constraints["e"].comparator, Comparator::Eq);
  EXPECT_FALSE(r.env().contains("slack_e"));
}

TEST(LeToEqConstraintsPass, TakenSlackNameFallsBack) {
  core::Model m = binary_model();
  add_vars(m, {"slack_c1"}, Vtype::Binary);
  const std::uint64_t taken[] = {m.var("slack_c1").value().id()};
  constrain(m, "c1", {{{"x"}, 1}}, Comparator::Le, 1.0);
  Result<TransformationOutcome> out =
      LeToEqConstraintsPass().run(std::move(m), minima({{"c1", 0}}));
  ASSERT_TRUE(out.has_value()) << out.error().display();
  const std::string name = "slack_c1_" + core::sqids_encode(taken);
  EXPECT_EQ(std::get<SlackVariables>(*out->analysis).names, std::vector<std::string>{name});
  EXPECT_EQ(out->model.var(name).value().vtype().value(), Vtype::Integer);
}

// Constraint names may hold characters no variable name can: each becomes "_", and a name
// taken after that mapping falls back as any taken name does. Every slack is recorded as
// made, so that the backward step removes it.
TEST(LeToEqConstraintsPass, SlackNamesKeepToTheVariableNameRule) {
  core::Model m = binary_model();
  add_vars(m, {"slack_y_1"}, Vtype::Binary);
  const std::uint64_t taken[] = {m.var("slack_y_1").value().id()};
  struct Case {
    const char* constraint;
    std::string slack;
  };
  const Case cases[] = {
      {"c-2", "slack_c_2"},
      {"cap 1", "slack_cap_1"},
      {"r.1", "slack_r_1"},
      {"a+b", "slack_a_b"},
      {"x[1]", "slack_x_1_"},
      {"\u00e9t\u00e9 2", "slack__t__2"},  // one "_" per character, not per byte
      {"y-1", "slack_y_1_" + core::sqids_encode(taken)},
      {"f(1,2)", "slack_f(1,2)"},  // characters the rule accepts are kept
      {"c2", "slack_c2"},
  };
  std::vector<std::pair<std::string, double>> minima_by_name;
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    constrain(m, c.constraint, {{{"x"}, 1}}, Comparator::Le, 1.0);
    minima_by_name.emplace_back(c.constraint, 0.0);
    expected.push_back(c.slack);
  }
  Result<TransformationOutcome> out = LeToEqConstraintsPass().run(m, minima(minima_by_name));
  ASSERT_TRUE(out.has_value()) << out.error().display();
  EXPECT_EQ(std::get<SlackVariables>(*out->analysis).names, expected);
  core::Solution s;
  ASSERT_TRUE(s.add_binary("x", std::vector<double>{1}).has_value());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.constraint);
    EXPECT_EQ(out->model.var(c.slack).value().vtype().value(), Vtype::Integer);
    ASSERT_TRUE(s.add_integer(c.slack, std::vector<double>{0}).has_value());
  }
  AnalysisCache cache;
  cache.insert("le-to-eq-constraints", std::move(*out->analysis));
  EXPECT_EQ(LeToEqConstraintsPass().backwards(s, cache).value().variable_names(),
            std::vector<std::string>{"x"});
}

// The mapping sends several names to one slack name; each slack still gets a name no
// variable holds: the mapped name, the fallback code of its holder, then numbers, skipping
// the fallback a later constraint whose name is the mapped one needs, and the names later
// constraints' slacks are named first. Names the rule keeps and names that do not clash are
// named as ever.
TEST(LeToEqConstraintsPass, NamesThatMapAlikeStayApart) {
  // x, y and z hold the ids 0 to 2; a taken name is held by id 3, 4, ...
  const auto code = [](std::uint64_t id) {
    return core::sqids_encode(std::span<const std::uint64_t>(&id, 1));
  };
  struct Case {
    std::vector<std::string> taken;
    std::vector<std::string> constraints;
    std::vector<std::string> slacks;
  };
  const Case cases[] = {
      {{}, {"a b", "a.b", "a_b"}, {"slack_a_b", "slack_a_b_1", "slack_a_b_" + code(3)}},
      {{}, {"r.1", "r-1", "r 1"}, {"slack_r_1", "slack_r_1_" + code(3), "slack_r_1_1"}},
      {{},
       {"\u00e9t\u00e9", "\u00e0t\u00e0", "\u00fct\u00fc"},
       {"slack__t_", "slack__t__" + code(3), "slack__t__1"}},
      {{"slack_a_b"}, {"a b", "a.b"}, {"slack_a_b_" + code(3), "slack_a_b_1"}},
      {{"slack_a_b"},
       {"a_b", "a b", "a.b"},
       {"slack_a_b_" + code(3), "slack_a_b_1", "slack_a_b_2"}},
      {{"slack_a_b"},
       {"a b", "a_b", "a.b"},
       {"slack_a_b_1", "slack_a_b_" + code(3), "slack_a_b_2"}},
      // Numbers held by a variable or wanted by a later slack are skipped, and each mapped
      // name goes on from where it stopped.
      {{"slack_r_1", "slack_r_1_1"},
       {"r.1", "r 1", "r_1_2", "r-1"},
       {"slack_r_1_" + code(3), "slack_r_1_3", "slack_r_1_2", "slack_r_1_4"}},
      // A mapped name that is the fallback a later kept name needs goes straight to the
      // numbers, whether the kept name's first name is held from the start, by a mapped
      // slack or by a kept slack's fallback; in the other order, nothing is skipped.
      {{"slack_r"}, {"r." + code(3), "r"}, {"slack_r_" + code(3) + "_1", "slack_r_" + code(3)}},
      {{"slack_r"},
       {"r", "r." + code(3)},
       {"slack_r_" + code(3), "slack_r_" + code(3) + "_" + code(4)}},
      {{},
       {"r.1", "r_1." + code(3), "r_1"},
       {"slack_r_1", "slack_r_1_" + code(3) + "_1", "slack_r_1_" + code(3)}},
      {{"slack_r"},
       {"r", "r_" + code(3) + "." + code(4), "r_" + code(3)},
       {"slack_r_" + code(3), "slack_r_" + code(3) + "_" + code(4) + "_1",
        "slack_r_" + code(3) + "_" + code(4)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.constraints[0] + ", " + c.constraints[1]);
    core::Model m = binary_model();
    add_vars(m, c.taken, Vtype::Binary);
    std::vector<std::pair<std::string, double>> minima_by_name;
    for (const std::string& name : c.constraints) {
      constrain(m, name, {{{"x"}, 1}}, Comparator::Le, 1.0);
      minima_by_name.emplace_back(name, 0.0);
    }
    Result<TransformationOutcome> out = LeToEqConstraintsPass().run(m, minima(minima_by_name));
    ASSERT_TRUE(out.has_value()) << out.error().display();
    EXPECT_EQ(std::get<SlackVariables>(*out->analysis).names, c.slacks);
    for (const std::string& slack : c.slacks) {
      EXPECT_EQ(out->model.var(slack).value().vtype().value(), Vtype::Integer) << slack;
    }
  }
}

TEST(LeToEqConstraintsPass, OnlyEqualitiesDoNothing) {
  core::Model m = binary_model();
  constrain(m, "e", {{{"x"}, 1}}, Comparator::Eq, 1.0);
  Result<TransformationOutcome> out = LeToEqConstraintsPass().run(std::move(m), minima({}));
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->action, ActionType::DidNothing);
}

TEST(LeToEqConstraintsPass, Refusals) {
  struct Case {
    const char* label;
    AnalysisCache cache;
    std::string text;
  };
  AnalysisCache foreign;
  foreign.insert("min-value-for-constraint", MaxBias{1.0});
  const Case cases[] = {
      {"no entry", AnalysisCache(),
       "internal ZelkModel error: 'required cache does not exist or is malformed.'"},
      {"foreign entry", foreign,
       "internal ZelkModel error: 'required cache does not exist or is malformed.'"},
      {"no value of the constraint", minima({{"other", 0}}),
       "no constraint for key: cache does not contain an entry for constraint 'c1'"},
      {"fractional minimum", minima({{"c1", -0.5}}),
       "invalid bounds: Invalid lower bound for integer variable."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    core::Model m = binary_model();
    constrain(m, "c1", {{{"x"}, 1}}, Comparator::Le, 1.0);
    const Result<TransformationOutcome> out = LeToEqConstraintsPass().run(std::move(m), c.cache);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().display(), c.text);
  }
}

// The refusal is words around the key: the key is quoted, and the words after it stay.
TEST(LeToEqConstraintsPass, CacheRefusalQuotesALongKeyWithinItsWords) {
  const std::string key = "c" + std::string(299, 'k');
  core::Model m = binary_model();
  constrain(m, key, {{{"x"}, 1}}, Comparator::Le, 1.0);
  const Result<TransformationOutcome> out =
      LeToEqConstraintsPass().run(std::move(m), minima({{"other", 0}}));
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().display(),
            "no constraint for key: cache does not contain an entry for constraint '" +
                key.substr(0, 200) + "... (100 more bytes cut)'");
}

// A slack is a whole number, so the equality can hold only where the left side is whole.
TEST(LeToEqConstraintsPass, RefusesLeftSidesThatAreNotWholeEverywhere) {
  struct Case {
    const char* label;
    std::vector<testing::Term> lhs;
    double constant;  // left on the left side, as a substitution may leave it
    const char* why;  // nullptr: accepted
  };
  const Case cases[] = {
      {"half a binary", {{{"x"}, 0.5}}, 0, "the coefficient 0.5 of 'x'"},
      {"quarter of a spin", {{{"s"}, 0.25}}, 0, "the coefficient 0.25 of 's'"},
      {"half an integer", {{{"x"}, 1}, {{"n"}, 0.5}}, 0, "the coefficient 0.5 of 'n'"},
      {"real", {{{"x"}, 1}, {{"r"}, 1}}, 0, "the Real variable 'r'"},
      {"half a product", {{{"x", "y"}, 0.5}}, 0, "the coefficient 0.5 of 'x * y'"},
      {"real in a product", {{{"x", "r"}, 1}}, 0, "the Real variable 'r'"},
      {"real fixed off whole numbers in a product", {{{"x", "h"}, 2}}, 0, "the Real variable 'h'"},
      {"constant", {{{"x"}, 1}}, 0.5, "it is 0.5 plus a whole number at every point"},
      {"constant with half a spin",
       {{{"s"}, 0.5}},
       1,
       "it is 0.5 plus a whole number at every point"},
      {"half of two spins", {{{"s"}, 0.5}, {{"t"}, 0.5}}, 0, nullptr},
      {"real with one value", {{{"f"}, 1.5}, {{"x"}, 1}}, 0, nullptr},
      {"whole product of integers", {{{"n", "n"}, 3}, {{"n", "x"}, -2}}, -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    core::Model m = binary_model();
    add_vars(m, {"s", "t"}, Vtype::Spin);
    add_vars(m, {"n"}, Vtype::Integer, range(-1, 3));
    add_vars(m, {"r"}, Vtype::Real, range(0, 5));
    add_vars(m, {"f"}, Vtype::Real, range(2, 2));
    add_vars(m, {"h"}, Vtype::Real, range(0.5, 0.5));
    auto made = core::Constraint::create(poly(m, c.lhs), Comparator::Le, 1.0, "c1");
    made->lhs.set_offset(c.constant);
    ASSERT_TRUE(m.constraints.add_constraint(std::move(*made)).has_value());
    const Result<TransformationOutcome> out =
        LeToEqConstraintsPass().run(std::move(m), minima({{"c1", -20}}));
    if (c.why == nullptr) {
      EXPECT_TRUE(out.has_value()) << out.error().display();
      continue;
    }
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().kind(), ErrorKind::TransformationPass);
    EXPECT_EQ(out.error().display(),
              "error in Transformation pass 'le-to-eq-constraints': constraint 'c1' cannot be met "
              "by an integer slack: its left side can take values that are not whole numbers (" +
                  std::string(c.why) +
                  "); scale the constraint so that its coefficients and constants are whole.");
  }
  // A bound that is not whole keeps the environment's refusal.
  core::Model m = binary_model();
  constrain(m, "c1", {{{"x"}, 0.5}}, Comparator::Le, 1.5);
  EXPECT_EQ(LeToEqConstraintsPass().run(std::move(m), minima({{"c1", 0}})).error().display(),
            "invalid bounds: Invalid upper bound for integer variable.");
}

// The pass's model shares the caller's environment: a failed run leaves it as it was, both
// when a later constraint is refused and when a later slack cannot be made.
TEST(LeToEqConstraintsPass, FailureLeavesNoSlack) {
  struct Case {
    const char* label;
    const char* second;  // the name of the second constraint
    double coefficient;  // of its variable
    ErrorKind kind;
  };
  const Case cases[] = {
      {"refused left side", "c2", 0.5, ErrorKind::TransformationPass},
      {"slack name taken, fallback too", "c_2", 1.0, ErrorKind::VariableExists},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    core::Model m = binary_model();
    add_vars(m, {"slack_c_2"}, Vtype::Binary);
    const std::uint64_t taken[] = {m.var("slack_c_2").value().id()};
    add_vars(m, {"slack_c_2_" + core::sqids_encode(taken)}, Vtype::Binary);
    constrain(m, "c1", {{{"x"}, 1}}, Comparator::Le, 1.0);
    constrain(m, c.second, {{{"y"}, c.coefficient}}, Comparator::Le, 1.0);
    const std::size_t before = m.env().read()->size();
    const Result<TransformationOutcome> out =
        LeToEqConstraintsPass().run(m, minima({{"c1", 0}, {c.second, 0}}));
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().kind(), c.kind);
    EXPECT_EQ(m.env().read()->size(), before);
    EXPECT_FALSE(m.env().contains("slack_c1"));
  }
}

TEST(LeToEqConstraintsPass, BackwardsDropsSlacksAndMergesRows) {
  AnalysisCache cache;
  cache.insert("le-to-eq-constraints", SlackVariables{{"slack_c1", "slack_gone"}});
  core::Solution s;
  ASSERT_TRUE(s.add_binary("x", std::vector<double>{1, 1, 0}).has_value());
  ASSERT_TRUE(s.add_integer("slack_c1", std::vector<double>{0, -1, 0}).has_value());
  s.set_counts({1, 2, 3}).value();
  const core::Solution back = LeToEqConstraintsPass().backwards(s, cache).value();
  EXPECT_EQ(back.variable_names(), std::vector<std::string>{"x"});
  EXPECT_EQ(back.counts(), (std::vector<std::uint64_t>{3, 3}));
  EXPECT_EQ(LeToEqConstraintsPass().backwards(s, AnalysisCache()).value(), s);
}

}  // namespace
}  // namespace zelkmodel::transform
