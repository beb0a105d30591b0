/*
 * Checks the replacement of bounded integer variables by a lower bound plus a weighted sum of new
 * binary variables, and the way back for solutions. The first forward tests use small models whose
 * result is written out; later ones compare the pass with `expand_one_by_one`, which makes one
 * substitution per variable on a deep clone. A run moves its model away, so the reference is
 * always built first. The backward tests need no forward run: `expansion_cache` writes the cache
 * entry by hand, and `backwards` takes the weights and offsets from it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "passes_fixture.hpp"
#include "zelkmodel/core/ops/expr.hpp"
#include "zelkmodel/core/ops/vref.hpp"
#include "zelkmodel/transform/passes/integer_to_binary_pass.hpp"

namespace zelkmodel::transform {
namespace {

using testing::add_vars;
using testing::constrain;
using testing::poly;
using testing::range;
using testing::var_names;
using types::Comparator;
using types::Vtype;
using Weights = std::vector<std::uint64_t>;
using Values = std::vector<double>;

// The weights of a range r add up to r, powers of two first and any remainder last, so some choice
// of bits reaches each value from 0 to r and none goes past it. For r = 10 the powers 1, 2 and 4
// give 7, and the last weight is 3; the next power, 8, would allow values up to 15.
TEST(IntegerToBinaryPass, WeightsOfARange) {
  // 2^62 - 1 is the sum of the 62 powers from 2^0 to 2^61, so nothing remains; a range one larger
  // is refused, as `RefusesBoundsItCannotExpand` shows.
  const std::uint64_t big = (std::uint64_t{1} << 62) - 1;
  Weights all_powers;
  for (int i = 0; i < 61; ++i) all_powers.push_back(std::uint64_t{1} << i);
  all_powers.push_back(std::uint64_t{1} << 61);
  const std::pair<std::uint64_t, Weights> cases[] = {
      {1, {1}},       {2, {1, 1}},        {3, {1, 2}},      {4, {1, 2, 1}},
      {7, {1, 2, 4}}, {10, {1, 2, 4, 3}}, {big, all_powers}};
  for (const auto& [r, weights] : cases) {
    SCOPED_TRACE(r);
    EXPECT_EQ(IntegerToBinaryPass::weights(r), weights);
  }
}

TEST(IntegerToBinaryPass, ExpandsEachIntegerVariable) {
  struct Case {
    const char* name;
    double lower;
    double upper;
    std::vector<std::pair<std::string, std::uint64_t>> bits;
  };
  // The range to cover is upper - lower, and lower becomes the offset. For s it is 5 - (-3) = 8,
  // so 1 + 2 + 4 leaves a remainder of 1 and s = -3 + b0 + 2 b1 + 4 b2 + b3.
  const Case cases[] = {
      {"n", 0, 10, {{"n_b0", 1}, {"n_b1", 2}, {"n_b2", 4}, {"n_b3", 3}}},
      {"m", 5, 8, {{"m_b0", 1}, {"m_b1", 2}}},
      {"s", -3, 5, {{"s_b0", 1}, {"s_b1", 2}, {"s_b2", 4}, {"s_b3", 1}}},
      {"k", -2, -2, {}},  // a single value: a constant, no binary variable
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::Model m = core::Model::create("m");
    add_vars(m, {c.name}, Vtype::Integer, range(c.lower, c.upper));
    add_vars(m, {"y"}, Vtype::Binary);
    m.set_objective(poly(m, {{{c.name}, 2.0}, {{c.name, "y"}, 1.0}}));
    constrain(m, "c", {{{c.name}, 1.0}, {{"y"}, 1.0}}, Comparator::Le, 4.0);

    Result<TransformationOutcome> out = IntegerToBinaryPass().run(std::move(m), {});
    ASSERT_TRUE(out.has_value()) << out.error().display();
    EXPECT_EQ(out->action, ActionType::DidTransform);
    const core::Model& r = out->model;
    std::vector<std::string> names{"y"};
    std::vector<testing::Term> value{{{}, c.lower}};
    for (const auto& [bit, w] : c.bits) {
      names.push_back(bit);
      value.push_back({{bit}, static_cast<double>(w)});
    }
    EXPECT_EQ(var_names(r.env()), names);
    // 2 v + v y with v = lower + sum of w b.
    core::Expression v = poly(r, value);
    // Taken while `v` is still the bare value: the next line multiplies `v` itself by y, and the
    // sum of the two is then 2 v + v y.
    core::Expression expected = core::ops::expr::mul(v, 2.0);
    ASSERT_TRUE(v.mul_assign(r.var("y").value()).has_value());
    ASSERT_TRUE(expected.add_assign(v).has_value());
    EXPECT_TRUE(r.objective.equal_contents(expected) && expected.equal_contents(r.objective))
        << r.objective.debug();

    const auto& info = std::get<IntegerToBinaryInfo>(*out->analysis);
    EXPECT_EQ(info.offsetmap.at(c.name), static_cast<std::int64_t>(c.lower));
    using Bits = std::vector<std::pair<std::string, std::uint64_t>>;
    const auto& weights = info.varmap.at(c.name);
    EXPECT_EQ(Bits(weights.begin(), weights.end()), c.bits);
  }
}

TEST(IntegerToBinaryPass, WithoutIntegersDoesNothing) {
  core::Model m = core::Model::create("m");
  add_vars(m, {"y"}, Vtype::Binary);
  add_vars(m, {"r"}, Vtype::Real);
  Result<TransformationOutcome> out = IntegerToBinaryPass().run(std::move(m), {});
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->action, ActionType::DidNothing);
  EXPECT_FALSE(out->analysis.has_value());
  EXPECT_EQ(var_names(out->model.env()), (std::vector<std::string>{"y", "r"}));
}

TEST(IntegerToBinaryPass, RefusesBoundsItCannotExpand) {
  const core::Bound none = core::Bound::unbounded();
  const auto b = core::Bound::bounded;
  struct Case {
    core::LazyBounds bounds;
    std::string text;
  };
  const std::string head = "internal ZelkModel error: 'Integer variable 'n' ";
  // The model accepts each of these bounds, even 3 to 2, so it falls to the pass to refuse them.
  // From -2^61 to 2^61 the range is 2^62, one more than the largest in `WeightsOfARange`; both
  // ends are powers of two and exact as doubles.
  const Case cases[] = {
      {{b(0), none}, head + "cannot be unbounded at upper for this pass.'"},
      {{none, b(3)}, head + "cannot be unbounded at lower for this pass.'"},
      {{none, none}, head + "cannot be unbounded at lower and upper for this pass.'"},
      {{b(3), b(2)}, head + "has an upper bound below its lower bound.'"},
      {{b(-std::ldexp(1, 61)), b(std::ldexp(1, 61))},
       head + "has bounds this pass cannot expand.'"},
      {{b(0), b(std::ldexp(1, 70))}, head + "has bounds this pass cannot expand.'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    core::Model m = core::Model::create("m");
    ASSERT_TRUE(m.add_var("n", Vtype::Integer, c.bounds).has_value());
    const Result<TransformationOutcome> out = IntegerToBinaryPass().run(std::move(m), {});
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().kind(), ErrorKind::Internal);
    EXPECT_EQ(out.error().display(), c.text);
  }
  // The bounds can be expanded here, but the first bit would be called `n_b0` and a binary
  // variable holds that name, so the run returns an error instead of reusing the variable.
  core::Model m = core::Model::create("m");
  add_vars(m, {"n"}, Vtype::Integer, range(0, 3));
  add_vars(m, {"n_b0"}, Vtype::Binary);
  EXPECT_EQ(IntegerToBinaryPass().run(std::move(m), {}).error().display(), "variable exists: n_b0");
}

// The reference: one `Model::substitute` per integer variable, over the whole model; the
// first error stops it.
Status expand_one_by_one(core::Model& m) {
  for (const core::VarRef& v : m.env().vars()) {
    if (v.vtype().value() != Vtype::Integer) continue;
    const core::Bounds b = v.bounds().value();
    core::Expression value(m.env(), b.lower.value());
    // Both bounds must be set and lower must not exceed upper, as converting a negative double to
    // an unsigned integer is undefined.
    const auto weights =
        IntegerToBinaryPass::weights(static_cast<std::uint64_t>(b.upper.value() - b.lower.value()));
    for (std::size_t i = 0; i < weights.size(); ++i) {
      const core::VarRef bit =
          m.add_var(v.name().value() + "_b" + std::to_string(i), Vtype::Binary, std::nullopt)
              .value();
      EXPECT_TRUE(
          value.add_assign(core::ops::vref::mul(bit, static_cast<double>(weights[i])).value()));
    }
    // The bits are made before the substitution, so they are already in the environment if it
    // fails; `StopsAtARemovedVariableWhereTheReferenceStops` compares that state too.
    if (Status st = m.substitute(v, value); !st) return st;
  }
  return {};
}

core::Model expanded_one_by_one(core::Model m) {
  EXPECT_TRUE(expand_one_by_one(m).has_value());
  return m;
}

TEST(IntegerToBinaryPass, SameEntriesAsOneSubstitutionPerVariable) {
  struct Case {
    const char* label;
    std::vector<testing::Term> objective;
    double offset;
  };
  // Values such as 0.1 and 1/3 have no exact double, so adding the same parts in another order can
  // change the last bits.
  const Case cases[] = {
      {"higher-order objective",
       {{{"a"}, 0.1},
        {{"b"}, 1.0 / 3.0},
        {{"a", "b"}, 0.7},
        {{"a", "y"}, -0.3},
        {{"a", "b", "c"}, 0.01}},
       0.3},
      {"linear objective", {{{"a"}, 0.1}, {{"y"}, 0.7}, {{"c"}, -1.0 / 3.0}}, 0.1},
      {"linear objective, offset -0.0", {{{"c"}, 0.3}, {{"b"}, -0.6}}, -0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    core::Model m = core::Model::create("m");
    add_vars(m, {"a", "b", "c"}, Vtype::Integer, range(-3, 9));
    add_vars(m, {"y"}, Vtype::Binary);
    m.set_objective(poly(m, c.objective));
    m.objective.set_offset(c.offset);
    // A stored zero entry, which a rebuild drops.
    ASSERT_TRUE(m.objective.add_assign(m.var("b").value()).has_value());
    // Adding and taking away b leaves a zero entry only where the objective has no term in b, as
    // in the second case; in the other two b keeps its coefficient, up to rounding.
    ASSERT_TRUE(m.objective.sub_assign(m.var("b").value()).has_value());
    constrain(m, "ab", {{{"a"}, 0.1}, {{"b"}, 0.2}}, Comparator::Le, 3.0);
    constrain(m, "y", {{{"y"}, 0.7}}, Comparator::Ge, 0.0);  // holds no integer variable
    constrain(m, "bc", {{{"b", "c"}, 0.3}, {{"c"}, 1.1}}, Comparator::Eq, 2.0);

    const core::Model expected = expanded_one_by_one(m.deep_clone());
    Result<TransformationOutcome> out = IntegerToBinaryPass().run(std::move(m), {});
    ASSERT_TRUE(out.has_value()) << out.error().display();
    testing::expect_same_model(out->model, expected);
  }
}

// Large expressions take the path that touches only each target's terms (squares of integer
// variables included); the result must be the reference's, bit for bit.
TEST(IntegerToBinaryPass, SameModelAsTheReferenceOnRandomModels) {
  for (unsigned seed = 0; seed < 16; ++seed) {
    SCOPED_TRACE(seed);
    core::Model m = testing::random_model(
        seed, {Vtype::Integer, Vtype::Binary, Vtype::Integer, Vtype::Real}, 90, 300, seed % 4 == 0);
    const core::Model expected = expanded_one_by_one(m.deep_clone());
    Result<TransformationOutcome> out = IntegerToBinaryPass().run(std::move(m), {});
    ASSERT_TRUE(out.has_value()) << out.error().display();
    testing::expect_same_model_and_variables(out->model, expected);
  }
}

// An integer variable named as a later one's first bit is gone by the time that bit is made,
// as with one substitution per variable.
TEST(IntegerToBinaryPass, ABitMayTakeTheNameOfAnExpandedVariable) {
  core::Model m = core::Model::create("m");
  // The order matters: `n_b0` goes first and becomes `n_b0_b0` and `n_b0_b1`, which frees its name
  // for the first bit of n. With n first, the name would still be taken.
  add_vars(m, {"n_b0", "n"}, Vtype::Integer, range(0, 3));
  // Here `n_b0` is the integer variable, also in the product with n. After the run the same name
  // stands for a bit of n, so the old and the new variable must not be mixed up.
  m.set_objective(poly(m, {{{"n_b0"}, 1.5}, {{"n", "n_b0"}, 0.5}}));
  const core::Model expected = expanded_one_by_one(m.deep_clone());
  Result<TransformationOutcome> out = IntegerToBinaryPass().run(std::move(m), {});
  ASSERT_TRUE(out.has_value()) << out.error().display();
  testing::expect_same_model_and_variables(out->model, expected);
  EXPECT_EQ(var_names(out->model.env()),
            (std::vector<std::string>{"n_b0_b0", "n_b0_b1", "n_b0", "n_b1"}));
}

// A removed variable in the last constraint, whose only integer comes late, stops the run
// where the reference stops (at the first integer, since each substitution reads every
// constraint): the same error, and the environment as the reference leaves it.
TEST(IntegerToBinaryPass, StopsAtARemovedVariableWhereTheReferenceStops) {
  core::Model m = testing::random_model(3, {Vtype::Integer, Vtype::Real}, 90, 300, false);
  const core::VarRef gone = m.add_var("gone", Vtype::Real, std::nullopt).value();
  constrain(m, "late", {{{"v88"}, 1.0}, {{"gone"}, 1.0}}, Comparator::Le, 1.0);
  // Cloned while `gone` still exists. Each model then removes its own variable, looked up by name
  // in the reference because `gone` refers to the environment of m.
  core::Model reference = m.deep_clone();
  m.env().remove(gone);
  reference.env().remove(reference.var("gone").value());
  const Status expected = expand_one_by_one(reference);
  ASSERT_FALSE(expected.has_value());

  // Keeps a handle to the environment before m is moved away: a failed run returns no model to
  // read the variables from.
  const core::ArcEnv env = m.env();
  const Result<TransformationOutcome> out = IntegerToBinaryPass().run(std::move(m), {});
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().display(), expected.error().display());
  EXPECT_EQ(var_names(env), var_names(reference.env()));
}

// Builds the entry a forward run would leave. ("m", 5, {1, 2}) stands for m = 5 + m_b0 + 2 m_b1,
// and empty weights stand for a constant.
AnalysisCache expansion_cache(
    const std::vector<std::tuple<std::string, std::int64_t, Weights>>& integers) {
  IntegerToBinaryInfo info;
  for (const auto& [name, offset, weights] : integers) {
    IntegerToBinaryInfo::NameMap<std::uint64_t> bits;
    for (std::size_t i = 0; i < weights.size(); ++i) {
      bits.emplace(name + "_b" + std::to_string(i), weights[i]);
    }
    info.varmap.emplace(name, std::move(bits));
    info.offsetmap.emplace(name, offset);
  }
  AnalysisCache cache;
  cache.insert("integer-to-binary", std::move(info));
  return cache;
}

Values values_of(const core::Solution& s, const std::string& name) {
  const core::ColumnValues v = s.columns().at(name).values();
  return {v.begin(), v.end()};
}

TEST(IntegerToBinaryPass, BackwardsRebuildsIntegersAndMergesRows) {
  // Row 0 gives m = 5 + 1 + 2 = 8 and p = 0 + 1 = 1; row 2 has none of these bits set and gives
  // the offsets, 5 and 0. k has no bits, so it is -2 in each row.
  const AnalysisCache cache = expansion_cache({{"m", 5, {1, 2}}, {"p", 0, {1, 1}}, {"k", -2, {}}});
  core::Solution s;
  ASSERT_TRUE(s.add_binary("m_b0", Values{1, 1, 0}).has_value());
  ASSERT_TRUE(s.add_binary("y", Values{1, 1, 1}).has_value());
  ASSERT_TRUE(s.add_binary("m_b1", Values{1, 1, 0}).has_value());
  ASSERT_TRUE(s.add_binary("p_b0", Values{1, 0, 0}).has_value());
  ASSERT_TRUE(s.add_binary("p_b1", Values{0, 1, 0}).has_value());
  s.set_counts({2, 3, 4}).value();

  const core::Solution back = IntegerToBinaryPass().backwards(s, cache).value();
  // The bit columns go, the other column stays in front, and the rebuilt integers follow in the
  // order of the cache entry.
  EXPECT_EQ(back.variable_names(), (std::vector<std::string>{"y", "m", "p", "k"}));
  EXPECT_EQ(back.columns().at("m").kind(), core::ColKind::Integer);
  // Rows 0 and 1 differ only in how p = 1 was written: one row, counts summed.
  EXPECT_EQ(values_of(back, "m"), (Values{8, 5}));
  EXPECT_EQ(values_of(back, "p"), (Values{1, 0}));
  EXPECT_EQ(values_of(back, "k"), (Values{-2, -2}));
  EXPECT_EQ(back.counts(), (std::vector<std::uint64_t>{5, 4}));

  // Without an entry nothing changes, not even duplicate rows.
  core::Solution twice;
  ASSERT_TRUE(twice.add_binary("y", Values{1, 1}).has_value());
  twice.set_counts({1, 1}).value();
  EXPECT_EQ(IntegerToBinaryPass().backwards(twice, AnalysisCache()).value(), twice);
}

TEST(IntegerToBinaryPass, BackwardsWithoutABinaryColumnFails) {
  // m_b0 alone does not determine m: the cache lists two bits, and the absent column is an error
  // rather than a zero.
  core::Solution s;
  ASSERT_TRUE(s.add_binary("m_b0", Values{1}).has_value());
  s.set_counts({1}).value();
  const Result<core::Solution> back =
      IntegerToBinaryPass().backwards(s, expansion_cache({{"m", 5, {1, 2}}}));
  ASSERT_FALSE(back.has_value());
  EXPECT_EQ(back.error().display(),
            "error in Transformation pass 'integer-to-binary': solution has no column for binary "
            "variable 'm_b1' of integer variable 'm'.");
}

}  // namespace
}  // namespace zelkmodel::transform
