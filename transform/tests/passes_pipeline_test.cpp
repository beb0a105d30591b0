#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "passes_fixture.hpp"
#include "zelkmodel/transform/pass_manager.hpp"
#include "zelkmodel/transform/passes/to_unconstrained_binary_pipeline.hpp"

namespace zelkmodel::transform {
namespace {

using testing::add_vars;
using testing::constrain;
using testing::poly;
using testing::range;
using types::Comparator;
using types::Sense;
using types::Vtype;

TEST(ToUnconstrainedBinaryPipeline, TenStepsInOrder) {
  const Pipeline before;
  const Pipeline p = ToUnconstrainedBinaryPipeline::create(3.0);
  const Pipeline after;
  EXPECT_EQ(std::stoull(after.name()->substr(9)), std::stoull(before.name()->substr(9)) + 2);
  EXPECT_EQ(p.name(), "constrained-to-unconstrained");
  using K = Pass::Kind;
  const std::vector<std::pair<K, std::string>> expected = {
      {K::Analysis, "check-specs"},
      {K::Transformation, "binary-spin"},
      {K::Transformation, "change-sense"},
      {K::Analysis, "specs"},
      {K::Transformation, "ge-to-le-constraints"},
      {K::Analysis, "min-value-for-constraint"},
      {K::Transformation, "le-to-eq-constraints"},
      {K::Transformation, "integer-to-binary"},
      {K::Analysis, "max-bias"},
      {K::Transformation, "equality-constraints-to-quadratic-penalty"}};
  std::vector<std::pair<K, std::string>> steps;
  for (const Pass& step : p.steps()) steps.emplace_back(step.kind(), step.name().value());
  EXPECT_EQ(steps, expected);
  EXPECT_TRUE(p.requirements()->empty());
  const NameSet satisfied = p.satisfies().value();
  EXPECT_EQ(
      std::set<std::string>(satisfied.begin(), satisfied.end()),
      (std::set<std::string>{"check-specs", "binary-spin", "change-sense", "ge-to-le-constraints",
                             "le-to-eq-constraints", "integer-to-binary", "max-bias",
                             "equality-constraints-to-quadratic-penalty"}));
  EXPECT_EQ(p.steps()[1].debug(),
            "Transformation(BinarySpinPass { vtype: Binary, prefix: Some(\"b\") })");
  EXPECT_EQ(p.steps()[9].debug(),
            "Transformation(EqualityConstraintsToQuadraticPenalty { penalty_scaling: 3.0 })");
}

// max 3x + 2y - 4z + x s over integers x in [0, 3], y in [-1, 2], binary z and spin s,
// subject to x + y >= 2, x - 2z + s <= 1 and x + y + z == 4. The ">=" constraint needs the
// integer-aware minimum: with the sum of negative coefficients alone its slack would force
// x + y == 2 and cut off the optimum x = y = 2.
core::Model small_integer_model() {
  core::Model m = core::Model::create("small", Sense::Maximize);
  add_vars(m, {"x"}, Vtype::Integer, range(0, 3));
  add_vars(m, {"y"}, Vtype::Integer, range(-1, 2));
  add_vars(m, {"z"}, Vtype::Binary);
  add_vars(m, {"s"}, Vtype::Spin);
  m.set_objective(poly(m, {{{"x"}, 3}, {{"y"}, 2}, {{"z"}, -4}, {{"x", "s"}, 1}}));
  constrain(m, "cover", {{{"x"}, 1}, {{"y"}, 1}}, Comparator::Ge, 2.0);
  constrain(m, "cap", {{{"x"}, 1}, {{"z"}, -2}, {{"s"}, 1}}, Comparator::Le, 1.0);
  constrain(m, "sum", {{{"x"}, 1}, {{"y"}, 1}, {{"z"}, 1}}, Comparator::Eq, 4.0);
  return m;
}

struct Best {
  double value;
  std::vector<double> assignment;  // by variable id
};

// Every assignment of `domains` (by variable id) that meets the constraints; the smallest
// objective for Minimize, the largest for Maximize. Asserts that the best one is unique.
Best brute_force(const core::Model& m, const std::vector<std::vector<double>>& domains) {
  const bool minimize = m.sense == Sense::Minimize;
  Best best{
      minimize ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity(),
      {}};
  int ties = 0;
  std::vector<std::size_t> digit(domains.size(), 0);
  std::vector<double> sample(domains.size(), 0.0);
  while (true) {
    for (std::size_t i = 0; i < domains.size(); ++i) sample[i] = domains[i][digit[i]];
    bool feasible = true;
    for (const auto& [key, c] : m.constraints)
      feasible = feasible && c.evaluate_sample_quick(sample).value();
    const double value = m.objective.evaluate_sample_quick(sample).value();
    if (feasible && value == best.value) ++ties;
    if (feasible && (minimize ? value < best.value : value > best.value)) {
      best = {value, sample};
      ties = 0;
    }
    std::size_t i = 0;
    while (i < digit.size() && ++digit[i] == domains[i].size()) digit[i++] = 0;
    if (i == digit.size()) break;
  }
  EXPECT_EQ(ties, 0);
  return best;
}

TEST(ToUnconstrainedBinaryPipeline, BestBinarySampleMapsBackToTheOptimum) {
  const core::Model original = small_integer_model();
  const Best optimum = brute_force(original, {{0, 1, 2, 3}, {-1, 0, 1, 2}, {0, 1}, {-1, 1}});
  ASSERT_EQ(optimum.assignment, (std::vector<double>{2, 2, 0, -1}));

  const PassManager pm({ToUnconstrainedBinaryPipeline::create(5.0)});
  Result<IR> ir = pm.run(original.deep_clone());
  ASSERT_TRUE(ir.has_value()) << ir.error().display();
  const core::Model& qubo = ir->model;
  EXPECT_EQ(qubo.sense, Sense::Minimize);
  EXPECT_TRUE(qubo.constraints.empty());
  EXPECT_EQ(qubo.specs()->vtypes, types::VtypeSet(Vtype::Binary));

  // Every variable left is binary: brute force over all of them, ids as given.
  const std::vector<core::VarRef> bits = qubo.env().vars();
  ASSERT_LE(bits.size(), 16u);
  std::vector<std::vector<double>> domains(bits.back().id() + 1, std::vector<double>{0.0});
  for (const core::VarRef& b : bits) domains[b.id()] = {0.0, 1.0};
  const Best lowest = brute_force(qubo, domains);

  core::Solution sample = core::Solution::with_sense(Sense::Minimize);
  for (const core::VarRef& b : bits) {
    ASSERT_TRUE(
        sample.add_binary(b.name().value(), std::vector<double>{lowest.assignment[b.id()]}));
  }
  sample.set_counts({1}).value();
  sample.set_obj_values(std::vector<double>{lowest.value});
  const Result<core::Solution> back = pm.backwards(std::move(sample), *ir);
  ASSERT_TRUE(back.has_value()) << back.error().display();
  EXPECT_EQ(back->variable_names(), (std::vector<std::string>{"z", "x", "y", "s"}));
  for (const core::VarRef& v : original.env().vars()) {
    const double value = (*back)[0, v.name().value()];
    EXPECT_EQ(value, optimum.assignment[v.id()]) << v.name().value();
  }
  EXPECT_EQ(back->obj_values(), std::vector<double>{optimum.value});
  EXPECT_EQ(back->feasible(), std::vector<bool>{true});
  EXPECT_EQ(back->sense(), Sense::Maximize);
}

TEST(ToUnconstrainedBinaryPipeline, RefusesModelsOutsideItsSpecs) {
  core::Model m = small_integer_model();
  add_vars(m, {"r"}, Vtype::Real);
  constrain(m, "real", {{{"r"}, 1}}, Comparator::Le, 1.0);
  const PassManager pm({ToUnconstrainedBinaryPipeline::create(5.0)});
  EXPECT_EQ(pm.run(std::move(m)).error().display(),
            "error in Analysis pass 'check-specs': model specs do not match the requirements.");
}

}  // namespace
}  // namespace zelkmodel::transform
