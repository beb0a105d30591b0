// The `invalidates` lists of the built-in transformations against what their runs change in
// the values of the built-in analyses.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "passes_fixture.hpp"
#include "zelkmodel/transform/passes/binary_spin_pass.hpp"
#include "zelkmodel/transform/passes/change_sense_pass.hpp"
#include "zelkmodel/transform/passes/check_model_specs_analysis.hpp"
#include "zelkmodel/transform/passes/equality_constraints_to_quadratic_penalty.hpp"
#include "zelkmodel/transform/passes/ge_to_le_constraints_pass.hpp"
#include "zelkmodel/transform/passes/integer_to_binary_pass.hpp"
#include "zelkmodel/transform/passes/le_to_eq_constraints_pass.hpp"
#include "zelkmodel/transform/passes/max_bias_analysis.hpp"
#include "zelkmodel/transform/passes/min_value_for_constraint_analysis.hpp"
#include "zelkmodel/transform/passes/specs_analysis.hpp"
#include "zelkmodel/types/number_text.hpp"

// Inside the fixture's namespace: its helpers and value types need no using-declarations.
namespace zelkmodel::transform::testing {
namespace {

// max -3 s1 s2 + 2x - y + 4n over spins s1, s2, binaries x, y and n in [1, 4], subject to
// ge: s1 + x >= 0 and le: s1 + s2 + n <= 4.
core::Model mixed_model() {
  core::Model m = core::Model::create("mixed", Sense::Maximize);
  add_vars(m, {"s1", "s2"}, Vtype::Spin);
  add_vars(m, {"x", "y"}, Vtype::Binary);
  add_vars(m, {"n"}, Vtype::Integer, range(1, 4));
  m.set_objective(poly(m, {{{"s1", "s2"}, -3}, {{"x"}, 2}, {{"y"}, -1}, {{"n"}, 4}}));
  constrain(m, "ge", {{{"s1"}, 1}, {{"x"}, 1}}, Comparator::Ge, 0.0);
  constrain(m, "le", {{{"s1"}, 1}, {{"s2"}, 1}, {{"n"}, 1}}, Comparator::Le, 4.0);
  return m;
}

// min 3x - 5y + 2xy over binaries, subject to eq: x + y == 1.
core::Model equality_model() {
  core::Model m = core::Model::create("equality", Sense::Minimize);
  add_vars(m, {"x", "y"}, Vtype::Binary);
  m.set_objective(poly(m, {{{"x"}, 3}, {{"y"}, -5}, {{"x", "y"}, 2}}));
  constrain(m, "eq", {{{"x"}, 1}, {{"y"}, 1}}, Comparator::Eq, 1.0);
  return m;
}

std::string text(const AnalysisCacheElement& element) {
  if (const auto* bias = std::get_if<MaxBias>(&element)) return types::number_text(bias->val);
  if (const auto* specs = std::get_if<types::Specs>(&element)) return specs->debug();
  std::vector<std::string> minima;
  for (const auto& [key, v] : std::get<MinConstraintValues>(element).vals) {
    minima.push_back(key + "=" + types::number_text(v));
  }
  std::ranges::sort(minima);
  std::string out;
  for (const std::string& m : minima) out += m + ";";
  return out;
}

// The value of each analysis on `m`, by name. "check-specs" depends on its requirement: its
// value is the pair of verdicts against the specs of `before` and of `after`. Whenever these
// two specs differ, one of the verdicts differs between the models, as `satisfies` is a
// partial order; so the check changes exactly when the specs do.
std::map<std::string, std::string> values(const core::Model& m, const core::Model& before,
                                          const core::Model& after) {
  std::map<std::string, std::string> out;
  out["max-bias"] = text(MaxBiasAnalysis().run(m, {}).value().value());
  out["specs"] = text(SpecsAnalysis().run(m, {}).value().value());
  out["min-value-for-constraint"] =
      text(MinValueForConstraintAnalysis().run(m, {}).value().value());
  for (const core::Model* requirement : {&before, &after}) {
    out["check-specs"] +=
        CheckModelSpecsAnalysis(requirement->specs().value()).run(m, {}).has_value() ? "met "
                                                                                     : "unmet ";
  }
  return out;
}

// The cache a run of `m` through the analyses leaves, which the passes that need one read.
AnalysisCache analysed(const core::Model& m) {
  AnalysisCache cache;
  cache.insert("max-bias", MaxBiasAnalysis().run(m, {}).value().value());
  cache.insert("specs", SpecsAnalysis().run(m, {}).value().value());
  cache.insert("min-value-for-constraint",
               MinValueForConstraintAnalysis().run(m, {}).value().value());
  return cache;
}

TEST(Invalidation, EachListNamesExactlyTheAnalysesTheRunChanges) {
  std::vector<std::unique_ptr<TransformationPass>> passes;
  passes.push_back(std::make_unique<BinarySpinPass>(Vtype::Binary));
  passes.push_back(std::make_unique<BinarySpinPass>(Vtype::Spin));
  passes.push_back(std::make_unique<ChangeSensePass>(Sense::Minimize));
  passes.push_back(std::make_unique<GeToLeConstraintsPass>());
  passes.push_back(std::make_unique<LeToEqConstraintsPass>());
  passes.push_back(std::make_unique<IntegerToBinaryPass>());
  passes.push_back(std::make_unique<EqualityConstraintsToQuadraticPenalty>(2.0));
  const std::vector<std::string> analyses = {"max-bias", "specs", "min-value-for-constraint",
                                             "check-specs"};
  for (const auto& pass : passes) {
    SCOPED_TRACE(pass->debug());
    std::map<std::string, bool> changed;
    int transformed = 0;
    std::vector<core::Model> models;
    models.push_back(mixed_model());
    models.push_back(equality_model());
    for (unsigned seed = 1; seed <= 3; ++seed) {
      models.push_back(
          random_model(seed, {Vtype::Binary, Vtype::Spin, Vtype::Integer}, 6, 12, seed == 3));
    }
    for (const core::Model& m : models) {
      // The penalty refuses inequalities, le-to-eq the random models' fractional bounds.
      Result<TransformationOutcome> out = pass->run(m.deep_clone(), analysed(m));
      if (!out || out->action == ActionType::DidNothing) continue;
      ++transformed;
      const auto before = values(m, m, out->model);
      const auto after = values(out->model, m, out->model);
      for (const std::string& a : analyses) changed[a] = changed[a] || before.at(a) != after.at(a);
    }
    ASSERT_GT(transformed, 0);
    const std::vector<std::string> stale = pass->invalidates().value();
    for (const std::string& a : analyses) {
      SCOPED_TRACE(a);
      EXPECT_EQ(std::ranges::find(stale, a) != stale.end(), changed[a]);
    }
  }
}

}  // namespace
}  // namespace zelkmodel::transform::testing
