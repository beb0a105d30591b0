/*
 * Exercises the pass that exchanges all binary variables for spins or the reverse. A run adds a
 * new variable for each old one, puts a linear expression in its place throughout the model and
 * records the pairs of names as its analysis element. The way back reads those pairs from the
 * cache and rebuilds the old columns. Results are checked against expressions worked out by hand
 * and against slower reference functions that substitute one variable at a time.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "passes_fixture.hpp"
#include "zelkmodel/core/ops/vref.hpp"
#include "zelkmodel/core/sqids.hpp"
#include "zelkmodel/transform/passes/binary_spin_pass.hpp"

namespace zelkmodel::transform {
namespace {

using testing::add_vars;
using testing::constrain;
using testing::poly;
using testing::var_names;
using types::Comparator;
using types::Vtype;

// Compares in both directions, so that an entry present on one side only is noticed whichever side
// has it.
void expect_equal_contents(const core::Expression& a, const core::Expression& b) {
  EXPECT_TRUE(a.equal_contents(b)) << a.debug() << "\n" << b.debug();
  EXPECT_TRUE(b.equal_contents(a)) << a.debug() << "\n" << b.debug();
}

// The code of a list holding just this id, as the pass appends it to a name that is already taken.
std::string sqids_of(core::VarId id) {
  const std::uint64_t numbers[] = {id};
  return core::sqids_encode(numbers);
}

// With a = 1 - 2 x_a the objective 3a + 2ay - 1 becomes 3 - 6 x_a + 2y - 4 x_a y - 1, so the
// offset is 2. The constraint side a + y becomes 1 - 2 x_a + y.
TEST(BinarySpinPass, SpinToBinaryReplacesEveryVariableOfTheKind) {
  core::Model m = core::Model::create("m");
  add_vars(m, {"a"}, Vtype::Spin);
  add_vars(m, {"y"}, Vtype::Binary);
  add_vars(m, {"c"}, Vtype::Spin);  // not used by the model, converted all the same
  m.set_objective(poly(m, {{{"a"}, 3.0}, {{"a", "y"}, 2.0}, {{}, -1.0}}));
  constrain(m, "k", {{{"a"}, 1.0}, {{"y"}, 1.0}}, Comparator::Le, 1.0);

  Result<TransformationOutcome> out = BinarySpinPass(Vtype::Binary).run(std::move(m), {});
  ASSERT_TRUE(out.has_value()) << out.error().display();
  EXPECT_EQ(out->action, ActionType::DidTransform);
  const core::Model& r = out->model;
  // The untouched variable keeps its place, and the new ones follow in the order of the variables
  // they replace.
  EXPECT_EQ(var_names(r.env()), (std::vector<std::string>{"y", "x_a", "x_c"}));
  // a = 1 - 2 x_a
  expect_equal_contents(r.objective,
                        poly(r, {{{"x_a"}, -6.0}, {{"y"}, 2.0}, {{"x_a", "y"}, -4.0}, {{}, 2.0}}));
  expect_equal_contents(r.constraints["k"].lhs,
                        poly(r, {{{"x_a"}, -2.0}, {{"y"}, 1.0}, {{}, 1.0}}));

  const auto& info = std::get<BinarySpinInfo>(out->analysis.value());
  EXPECT_EQ(info.old_vtype, Vtype::Spin);
  EXPECT_EQ(info.new_vtype, Vtype::Binary);
  // Copied into a vector so that the order of the pairs is compared along with the pairs
  // themselves.
  const std::vector<std::pair<std::string, std::string>> pairs(info.map.begin(), info.map.end());
  EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{{"a", "x_a"}, {"c", "x_c"}}));
}

TEST(BinarySpinPass, NothingOfTheReplacedKindDoesNothing) {
  core::Model m = core::Model::create("m");
  add_vars(m, {"y"}, Vtype::Binary);
  m.set_objective(poly(m, {{{"y"}, 2.0}}));
  // Taken before the model is moved into the pass. A deep clone has another environment, hence the
  // comparison by contents at the end.
  const core::Model before = m.deep_clone();
  Result<TransformationOutcome> out = BinarySpinPass(Vtype::Binary).run(std::move(m), {});
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->action, ActionType::DidNothing);
  EXPECT_FALSE(out->analysis.has_value());
  EXPECT_TRUE(out->model.equal_contents(before));
}

// The old name is kept after the prefix and an underscore. If the result is taken, the code of the
// old id is appended once more with an underscore, as in "x_v_{code}".
TEST(BinarySpinPass, NamesNewVariablesWithPrefixAndFallback) {
  struct Case {
    const char* label;
    Vtype target;
    std::optional<std::string> prefix;
    std::vector<std::string> taken;  // binary variables created after the old one
    std::string expected;            // "{code}" stands for the Sqids code of the old id
  };
  const Case cases[] = {
      {"default prefix to binary", Vtype::Binary, std::nullopt, {}, "x_v"},
      {"default prefix to spin", Vtype::Spin, std::nullopt, {}, "s_v"},
      {"given prefix", Vtype::Spin, "q", {}, "q_v"},
      {"taken name falls back", Vtype::Binary, std::nullopt, {"x_v"}, "x_v_{code}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    core::Model m = core::Model::create("m");
    // The old variable has to be of the kind opposite to the target, otherwise the pass would find
    // nothing to replace.
    add_vars(m, {"v"}, c.target == Vtype::Binary ? Vtype::Spin : Vtype::Binary);
    add_vars(m, c.taken, Vtype::Binary);
    // Read before the run, because the model is moved into the pass and 'v' no longer exists in
    // the result.
    const core::VarId old_id = m.var("v").value().id();
    Result<TransformationOutcome> out = BinarySpinPass(c.target, c.prefix).run(std::move(m), {});
    ASSERT_TRUE(out.has_value()) << out.error().display();
    std::string expected = c.expected;
    if (const auto at = expected.find("{code}"); at != std::string::npos) {
      expected.replace(at, 6, sqids_of(old_id));
    }
    EXPECT_EQ(std::get<BinarySpinInfo>(*out->analysis).map.at("v"), expected);
    EXPECT_TRUE(out->model.env().contains(expected));
    EXPECT_FALSE(out->model.env().contains("v"));
  }
}

// Three ways to fail: a target that is neither Binary nor Spin, a fallback name that is taken as
// well, and a prefix that makes an invalid name.
TEST(BinarySpinPass, RefusalsCarryThePassName) {
  const std::string head = "error in Transformation pass 'binary-spin': ";
  {
    core::Model m = core::Model::create("m");
    add_vars(m, {"a"}, Vtype::Spin);
    EXPECT_EQ(BinarySpinPass(Vtype::Real).run(std::move(m), {}).error().display(),
              head + "Vtype 'Real' not supported.");
  }
  {
    core::Model m = core::Model::create("m");
    add_vars(m, {"a"}, Vtype::Spin);
    const std::string fallback = "x_a_" + sqids_of(m.var("a").value().id());
    // Occupies the first choice and the fallback. There is no third attempt, so the error names
    // the fallback.
    add_vars(m, {"x_a", fallback}, Vtype::Binary);
    const Result<TransformationOutcome> out = BinarySpinPass(Vtype::Binary).run(std::move(m), {});
    EXPECT_EQ(out.error().kind(), ErrorKind::TransformationPass);
    EXPECT_EQ(out.error().display(), head + "variable exists: " + fallback);
  }
  {
    core::Model m = core::Model::create("m");
    add_vars(m, {"a"}, Vtype::Spin);
    const std::string text =
        BinarySpinPass(Vtype::Binary, "1p").run(std::move(m), {}).error().display();
    // Only the beginning is compared, which leaves the reason given after the colon open.
    EXPECT_EQ(text.rfind(head + "variable name '1p_a' invalid: ", 0), 0u) << text;
  }
}

// A binary variable and its inverted twin are both expressed by the same new spin: b1 = (1 - q)/2
// and its twin = (1 + q)/2. Then 2 b1 gives 1 - q and 3 times the twin gives 1.5 + 1.5 q, together
// 0.5 q + 2.5.
TEST(BinarySpinPass, BinaryToSpinReplacesTheInvertedTwinToo) {
  core::Model m = core::Model::create("m");
  add_vars(m, {"b1"}, Vtype::Binary);
  const core::VarRef b1 = m.var("b1").value();
  const core::VarRef not_b1 = core::ops::vref::invert(b1).value();
  core::Expression objective = poly(m, {{{"b1"}, 2.0}});
  ASSERT_TRUE(objective.add_assign(core::ops::vref::mul(not_b1, 3.0).value()).has_value());
  m.set_objective(std::move(objective));

  Result<TransformationOutcome> out = BinarySpinPass(Vtype::Spin, "q").run(std::move(m), {});
  ASSERT_TRUE(out.has_value()) << out.error().display();
  EXPECT_EQ(var_names(out->model.env()), std::vector<std::string>{"q_b1"});
  // 2 (1 - q)/2 + 3 (1 + q)/2
  expect_equal_contents(out->model.objective, poly(out->model, {{{"q_b1"}, 0.5}, {{}, 2.5}}));
  // The twin has to go along with its variable; a reference held from before the run is dead
  // afterwards.
  EXPECT_FALSE(not_b1.check_living().has_value());
}

// The reference: one `Model::substitute` per spin variable, over the whole model.
core::Model converted_one_by_one(core::Model m) {
  for (const core::VarRef& v : m.env().vars()) {
    if (v.vtype().value() != Vtype::Spin) continue;
    const core::VarRef fresh =
        m.add_var("x_" + v.name().value(), Vtype::Binary, std::nullopt).value();
    // Builds 1 - 2x, which maps x = 0 to spin 1 and x = 1 to spin -1.
    core::Expression value = core::ops::vref::mul(fresh, -2.0).value();
    value.add_assign(1.0);
    EXPECT_TRUE(m.substitute(v, value).has_value());
  }
  return m;
}

TEST(BinarySpinPass, SameEntriesAsOneSubstitutionPerVariable) {
  core::Model m = core::Model::create("m");
  add_vars(m, {"s0", "s1", "s2", "s3"}, Vtype::Spin);
  add_vars(m, {"y0", "y1"}, Vtype::Binary);
  // Values such as 0.1 and 1/3 have no exact binary form, so adding up terms in a different order
  // can change the last bits of a coefficient.
  m.set_objective(poly(m, {{{"s0"}, 0.1},
                           {{"s1"}, 1.0 / 3.0},
                           {{"s0", "s1"}, 0.7},
                           {{"s1", "y0"}, -0.3},
                           {{"s0", "s2", "y1"}, 0.9},
                           {{"y0"}, 0.2},
                           {{}, 0.1}}));
  // A stored zero entry and a -0.0 offset, which a rebuild drops.
  ASSERT_TRUE(m.objective.add_assign(m.var("y1").value()).has_value());
  ASSERT_TRUE(m.objective.sub_assign(m.var("y1").value()).has_value());
  // Contains no spin, so no substitution changes its value; it covers how an expression without
  // any replaced variable is carried over.
  constrain(m, "only_binaries", {{{"y0"}, 0.3}, {{"y1"}, 0.6}}, Comparator::Le, 1.0);
  // Edited as a copy and then stored again under the same name.
  core::Constraint c = m.constraints["only_binaries"];
  c.lhs.set_offset(-0.0);
  ASSERT_TRUE(c.lhs.add_assign(m.var("y0").value()).has_value());
  ASSERT_TRUE(c.lhs.sub_assign(m.var("y0").value()).has_value());
  ASSERT_TRUE(m.constraints.set_constraint("only_binaries", std::move(c)).has_value());
  constrain(m, "mixed", {{{"s3"}, 0.1}, {{"s2", "s3"}, 0.2}, {{"y0"}, 0.7}}, Comparator::Ge, 0.0);
  constrain(m, "last", {{{"s1"}, 1.1}, {{"s0"}, 2.2}}, Comparator::Eq, 0.3);

  // The reference works on a deep clone, since it changes its model and `m` itself is still needed
  // for the pass.
  const core::Model expected = converted_one_by_one(m.deep_clone());
  Result<TransformationOutcome> out = BinarySpinPass(Vtype::Binary).run(std::move(m), {});
  ASSERT_TRUE(out.has_value()) << out.error().display();
  testing::expect_same_model(out->model, expected);
}

// The reference towards Spin: per binary variable, one `Model::substitute` for it and one
// for its living twin.
core::Model spins_one_by_one(core::Model m) {
  // The list is fixed first, because the second loop adds variables to the environment.
  std::vector<core::VarRef> binaries;
  for (const core::VarRef& v : m.env().vars()) {
    if (v.vtype().value() == Vtype::Binary) binaries.push_back(v);
  }
  for (const core::VarRef& v : binaries) {
    const core::VarRef fresh =
        m.add_var("s_" + v.name().value(), Vtype::Spin, std::nullopt).value();
    // Builds (1 - s)/2, the inverse of s = 1 - 2b: spin 1 gives 0 and spin -1 gives 1.
    core::Expression value = core::ops::vref::mul(fresh, -0.5).value();
    value.add_assign(0.5);
    // Asked for before `v` is substituted, while the variable is still in use.
    const std::optional<core::VarRef> twin = v.inverted().value();
    EXPECT_TRUE(m.substitute(v, value).has_value());
    if (twin && twin->check_living()) {
      // Builds (1 + s)/2, so that a variable and its twin always add up to 1.
      core::Expression twin_value = core::ops::vref::mul(fresh, 0.5).value();
      twin_value.add_assign(0.5);
      EXPECT_TRUE(m.substitute(*twin, twin_value).has_value());
    }
  }
  return m;
}

// Large expressions take the path that touches only each target's terms; the result must be
// the reference's, bit for bit, in both directions.
TEST(BinarySpinPass, SameModelAsTheReferenceOnRandomModels) {
  // Both passes are const and serve all the seeds, so nothing from one run may influence the next.
  const BinarySpinPass to_binary(Vtype::Binary);
  const BinarySpinPass to_spin(Vtype::Spin);
  // Sixteen seeds in two directions make 32 models. They also contain real variables, which
  // neither direction may touch.
  for (unsigned seed = 0; seed < 16; ++seed) {
    for (const Vtype target : {Vtype::Binary, Vtype::Spin}) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << ", to " << types::text(target));
      core::Model m = testing::random_model(seed, {Vtype::Spin, Vtype::Binary, Vtype::Real}, 90,
                                            300, seed % 4 == 0);
      const core::Model expected = target == Vtype::Binary ? converted_one_by_one(m.deep_clone())
                                                           : spins_one_by_one(m.deep_clone());
      const BinarySpinPass& pass = target == Vtype::Binary ? to_binary : to_spin;
      Result<TransformationOutcome> out = pass.run(std::move(m), {});
      ASSERT_TRUE(out.has_value()) << out.error().display();
      testing::expect_same_model_and_variables(out->model, expected);
    }
  }
}

using Values = std::vector<double>;

void expect_column(const core::Solution& s, const std::string& name, core::ColKind kind,
                   const Values& values) {
  SCOPED_TRACE(name);
  // Checked with ASSERT because at() below needs the column to exist; it leaves only this helper,
  // and the calling test goes on.
  ASSERT_TRUE(s.columns().contains(name));
  EXPECT_EQ(s.columns().at(name).kind(), kind);
  EXPECT_EQ(Values(s.columns().at(name).values().begin(), s.columns().at(name).values().end()),
            values);
}

// The way back depends only on the stored pairs and the columns present. A pair without a column
// is passed over, and a column of an unexpected kind is removed without a replacement, so neither
// 'c' nor 'd' appears in the result.
TEST(BinarySpinPass, BackwardsRebuildsTheOldColumns) {
  BinarySpinInfo spin_info = BinarySpinInfo::try_new(Vtype::Binary).value();
  spin_info.map.emplace("a", "x_a");
  spin_info.map.emplace("c", "x_c");  // no column in the solution
  spin_info.map.emplace("d", "x_d");  // a column of another kind: removed, not converted
  AnalysisCache cache;
  // The entry has to be stored under the name of the pass, where the way back looks for it.
  cache.insert("binary-spin", spin_info);
  core::Solution s;
  ASSERT_TRUE(s.add_binary("x_a", Values{1, 0}).has_value());
  ASSERT_TRUE(s.add_binary("y", Values{0, 1}).has_value());
  s.add_real("x_d", Values{0.5, 0.5}).value();
  s.set_counts({1, 1}).value();
  const core::Solution back = BinarySpinPass(Vtype::Binary).backwards(s, cache).value();
  EXPECT_EQ(back.variable_names(), (std::vector<std::string>{"y", "a"}));
  // a = 1 - 2 x_a turns the column 1, 0 into -1, 1.
  expect_column(back, "a", core::ColKind::Spin, {-1, 1});
  EXPECT_EQ(back.counts(), s.counts());

  BinarySpinInfo binary_info = BinarySpinInfo::try_new(Vtype::Spin).value();
  binary_info.map.emplace("b1", "q_b1");
  AnalysisCache to_spin;
  to_spin.insert("binary-spin", binary_info);
  core::Solution spins;
  ASSERT_TRUE(spins.add_spin("q_b1", Values{-1, 1}).has_value());
  const core::Solution binaries = BinarySpinPass(Vtype::Spin).backwards(spins, to_spin).value();
  EXPECT_EQ(binaries.variable_names(), std::vector<std::string>{"b1"});
  // b1 = (1 - q)/2 turns the column -1, 1 into 1, 0.
  expect_column(binaries, "b1", core::ColKind::Binary, {1, 0});

  // Without an entry in the cache there is nothing to undo, and the solution comes back equal to
  // what went in.
  EXPECT_EQ(BinarySpinPass(Vtype::Binary).backwards(s, AnalysisCache()).value(), s);
}

TEST(BinarySpinPass, DebugTextAndInfo) {
  EXPECT_EQ(BinarySpinPass(Vtype::Binary, "b").debug(),
            "BinarySpinPass { vtype: Binary, prefix: Some(\"b\") }");
  // The constructor accepts a target that the pass cannot convert to; the refusal comes only with
  // the run.
  EXPECT_EQ(BinarySpinPass(Vtype::Integer).debug(),
            "BinarySpinPass { vtype: Integer, prefix: None }");
  // The info type refuses such a kind when it is created, and its error is the bare text without
  // the name of the pass.
  EXPECT_EQ(BinarySpinInfo::try_new(Vtype::InvertedBinary).error(),
            "Vtype 'InvertedBinary' not supported.");
}

}  // namespace
}  // namespace zelkmodel::transform
