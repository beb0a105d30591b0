// The built-in passes and analyses stopped by the cancellation check, wherever it stops them.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "core/tests/stops_at_every_question.hpp"
#include "passes_fixture.hpp"
#include "zelkmodel/core/solution.hpp"
#include "zelkmodel/transform/passes/binary_spin_pass.hpp"
#include "zelkmodel/transform/passes/equality_constraints_to_quadratic_penalty.hpp"
#include "zelkmodel/transform/passes/ge_to_le_constraints_pass.hpp"
#include "zelkmodel/transform/passes/integer_to_binary_pass.hpp"
#include "zelkmodel/transform/passes/le_to_eq_constraints_pass.hpp"
#include "zelkmodel/transform/passes/max_bias_analysis.hpp"
#include "zelkmodel/transform/passes/min_value_for_constraint_analysis.hpp"

namespace zelkmodel::transform {
namespace {

using core::testing::expect_stops_at_every_question;
using testing::add_vars;
using testing::poly;
using testing::range;
using types::Comparator;
using types::Vtype;

constexpr int kSize = 6000;

// Builds a model with work for each pass below: 200 binary, 6000 spin and 6000 integer variables,
// and 6000 constraints that each hold terms of all three kinds. The objective has 12000 linear and
// 200 x 199 / 2 = 19900 quadratic terms. `equalities_only` changes nothing but the comparators.
core::Model large_model(bool equalities_only = false) {
  core::Model m = core::Model::create("large");
  std::vector<testing::Term> objective;
  for (int i = 0; i < 200; ++i) add_vars(m, {"b" + std::to_string(i)}, Vtype::Binary);
  for (int i = 0; i < kSize; ++i) {
    const std::string k = std::to_string(i);
    add_vars(m, {"s" + k}, Vtype::Spin);
    add_vars(m, {"n" + k}, Vtype::Integer, range(0, 100));
    objective.push_back({{"s" + k}, 1.0 + i % 7});
    objective.push_back({{"n" + k}, -2.0});
  }
  for (int i = 0; i < 200; ++i) {
    for (int j = i + 1; j < 200; ++j) {
      objective.push_back({{"b" + std::to_string(i), "b" + std::to_string(j)}, 0.5 + j % 3});
    }
  }
  m.set_objective(poly(m, objective));
  for (int i = 0; i < kSize; ++i) {
    const std::string k = std::to_string(i);
    // The constraints form a ring: the last one, c5999, takes s0 and n0 as its neighbours.
    const std::string next = std::to_string((i + 1) % kSize);
    // The first test wins, so i = 15 is an equality although it is divisible by 3. Of each 15
    // constraints in a row 3 are Eq, 4 are Ge and 8 are Le, which gives the passes for Ge and for
    // Le something to change.
    const Comparator cmp = equalities_only || i % 5 == 0 ? Comparator::Eq
                           : i % 3 == 0                  ? Comparator::Ge
                                                         : Comparator::Le;
    testing::constrain(m, "c" + k,
                       {{{"s" + k}, 1.0},
                        {{"n" + k}, 1.0},
                        {{"s" + next}, -1.0},
                        {{"n" + next}, 2.0},
                        {{"b" + std::to_string(i % 200)}, 1.0}},
                       cmp, 1.0);
  }
  return m;
}

TEST(PassInterrupt, EveryPassStopsAtEveryQuestion) {
  const core::Model model = large_model();
  const AnalysisCache none;
  AnalysisCache prior;  // what the passes that read a cache need
  prior.insert("min-value-for-constraint",
               std::move(*MinValueForConstraintAnalysis().run(model, none).value()));
  prior.insert("max-bias", std::move(*MaxBiasAnalysis().run(model, none).value()));
  const auto runs = [&](const char* name, const TransformationPass& pass,
                        const AnalysisCache& cache, const core::Model& on) {
    SCOPED_TRACE(name);
    // Each call clones the model, because a run consumes it and the helper may call this more than
    // once.
    expect_stops_at_every_question([&] { return pass.run(on.deep_clone(), cache); });
  };
  runs("binary to spin", BinarySpinPass(Vtype::Spin), none, model);
  runs("spin to binary", BinarySpinPass(Vtype::Binary), none, model);
  runs("integer to binary", IntegerToBinaryPass(), none, model);
  runs("ge to le", GeToLeConstraintsPass(), none, model);
  runs("le to eq", LeToEqConstraintsPass(), prior, model);
  // The objective is the same, and so is the maximum bias.
  runs("equality penalty", EqualityConstraintsToQuadraticPenalty(2.0), prior, large_model(true));
  {
    SCOPED_TRACE("max bias");
    // An analysis only reads the model, so no clone is needed here.
    expect_stops_at_every_question([&] { return MaxBiasAnalysis().run(model, none); });
  }
  {
    SCOPED_TRACE("min value for constraint");
    expect_stops_at_every_question(
        [&] { return MinValueForConstraintAnalysis().run(model, none); });
  }
}

TEST(PassInterrupt, BackwardsStopAtEveryQuestion) {
  const core::Model model = large_model();
  const auto backwards = [&](const char* name, const TransformationPass& pass,
                             const std::string& cache_name) {
    SCOPED_TRACE(name);
    // The forward run stays outside the checked call: it supplies the cache entry, and only the
    // questions asked by `backwards` are to be tested.
    TransformationOutcome out = pass.run(model.deep_clone(), {}).value();
    // A failed ASSERT leaves only this lambda, so the next pass is still tried.
    ASSERT_TRUE(out.analysis);
    AnalysisCache cache;
    // The key has to be the one the pass looks up: without its entry the integer pass hands the
    // solution back unchanged, and the rebuilding would go untested.
    cache.insert(cache_name, std::move(*out.analysis));
    // Drawn over the variables of the transformed model, as `backwards` turns the columns of that
    // model into those of the model before the run.
    const core::Solution drawn = core::Solution::from_random(300, 3, out.model.env()).value();
    expect_stops_at_every_question([&] { return pass.backwards(drawn, cache); });
  };
  backwards("spin to binary", BinarySpinPass(Vtype::Binary), "binary-spin");
  backwards("integer to binary", IntegerToBinaryPass(), "integer-to-binary");
}

}  // namespace
}  // namespace zelkmodel::transform
