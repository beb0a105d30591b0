// The ready-made constrained-to-unconstrained pipeline on a large integer model, and the
// mapping of many samples of its result back to that model; le-to-eq on many constraints
// whose names give their slacks one name.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zelkmodel/core/model.hpp"
#include "zelkmodel/transform/execution.hpp"
#include "zelkmodel/transform/pass_manager.hpp"
#include "zelkmodel/transform/passes/le_to_eq_constraints_pass.hpp"
#include "zelkmodel/transform/passes/min_value_for_constraint_analysis.hpp"
#include "zelkmodel/transform/passes/to_unconstrained_binary_pipeline.hpp"

namespace zelkmodel::transform {
namespace {

constexpr std::uint32_t kIntegers = 2'000;  // each in [0, 15]
constexpr std::uint32_t kConstraints = 500;
constexpr std::uint32_t kTerms = 20;
constexpr std::size_t kSamples = 10'000;

// A fixed stream of numbers, so every run builds the same model.
struct Lcg {
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  std::uint32_t next(std::uint32_t bound) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>((state >> 33) % bound);
  }
};

// max sum c_i x_i over integers in [0, 15]; constraints alternate "<=" and ">=", each over
// 20 distinct variables with coefficients in {-3, ..., 3} \ {0}.
core::Model make_model() {
  Lcg rng;
  core::Model m = core::Model::create("bench", types::Sense::Maximize);
  std::vector<core::VarRef> x;
  const core::LazyBounds bounds{core::Bound::bounded(0), core::Bound::bounded(15)};
  for (std::uint32_t i = 0; i < kIntegers; ++i) {
    x.push_back(m.add_var("x" + std::to_string(i), types::Vtype::Integer, bounds).value());
  }
  core::Linear objective;
  for (std::uint32_t i = 0; i < kIntegers; ++i) objective.add(x[i].id(), 1.0 + rng.next(9));
  m.set_objective(core::Expression(m.env(), 0.0, std::move(objective)));
  for (std::uint32_t k = 0; k < kConstraints; ++k) {
    core::Linear lhs;
    double positive = 0.0;
    for (std::uint32_t t = 0; t < kTerms; ++t) {
      // Consecutive indices from a random start keep the 20 variables distinct.
      const core::VarId id = x[(k * 7 + t * 97 + rng.next(3)) % kIntegers].id();
      const int c = static_cast<int>(rng.next(6)) - 3;
      const double coef = c >= 0 ? c + 1 : c;
      if (lhs.index(id) != 0.0) continue;
      lhs.add(id, coef);
      if (coef > 0) positive += coef;
    }
    const bool le = k % 2 == 0;
    auto c =
        core::Constraint::create(core::Expression(m.env(), 0.0, std::move(lhs)),
                                 le ? types::Comparator::Le : types::Comparator::Ge,
                                 le ? 7.0 * positive : 2.0 * positive, "c" + std::to_string(k));
    (void)m.constraints.add_constraint(std::move(*c));
  }
  return m;
}

// run = deep copy of the input + the ten steps.
void BM_PipelineRun(benchmark::State& state) {
  const PassManager pm({ToUnconstrainedBinaryPipeline::create(2.0)});
  const core::Model model = make_model();
  std::size_t variables = 0;
  for (auto _ : state) {
    state.PauseTiming();
    core::Model input = model.deep_clone();
    state.ResumeTiming();
    Result<IR> ir = pm.run(std::move(input));
    variables = ir->model.env().len();
  }
  state.counters["binary_variables"] = static_cast<double>(variables);
}
BENCHMARK(BM_PipelineRun)->Unit(benchmark::kMillisecond)->Iterations(3);

struct MapBackFixture {
  PassManager pm{{ToUnconstrainedBinaryPipeline::create(2.0)}};
  IR ir = pm.run(make_model()).value();
  core::Solution samples =
      core::Solution::from_random(kSamples, 7, ir.model.env(), types::Sense::Minimize).value();
};

// The backward steps of the pipeline alone: columns rebuilt, removed and rows merged.
void BM_PipelineBackwards(benchmark::State& state) {
  const MapBackFixture f;
  for (auto _ : state) {
    state.PauseTiming();
    core::Solution copy = f.samples;
    state.ResumeTiming();
    benchmark::DoNotOptimize(execution::run_backwards(f.pm.passes(), std::move(copy), f.ir));
  }
  state.counters["rows"] = static_cast<double>(f.samples.num_rows());
  state.counters["columns"] = static_cast<double>(f.samples.num_columns());
}
BENCHMARK(BM_PipelineBackwards)->Unit(benchmark::kMillisecond)->Iterations(3);

// What a caller pays: the backward steps plus the evaluation against the input model.
void BM_PassManagerBackwards(benchmark::State& state) {
  const MapBackFixture f;
  for (auto _ : state) {
    state.PauseTiming();
    core::Solution copy = f.samples;
    state.ResumeTiming();
    benchmark::DoNotOptimize(f.pm.backwards(std::move(copy), f.ir));
  }
}
BENCHMARK(BM_PassManagerBackwards)->Unit(benchmark::kMillisecond)->Iterations(3);

// n constraints x <= 1 over one binary x, named "c0", "c1", ... (`alike` 0), or with the
// names "a" and k written in the digits " ", ".", "-", all of one length, which every slack
// name maps alike, followed by one named as the mapped name keeps it (`alike` 1).
core::Model slack_names_model(std::uint32_t n, bool alike) {
  core::Model m = core::Model::create("names", types::Sense::Minimize);
  const core::VarRef x = m.add_var("x", types::Vtype::Binary, std::nullopt).value();
  std::uint32_t length = 1;
  for (std::uint32_t reach = 3; reach < n; reach *= 3) ++length;
  const auto add = [&](std::string name) {
    core::Linear lhs;
    lhs.add(x.id(), 1.0);
    auto c = core::Constraint::create(core::Expression(m.env(), 0.0, std::move(lhs)),
                                      types::Comparator::Le, 1.0, std::move(name));
    (void)m.constraints.add_constraint(std::move(*c));
  };
  for (std::uint32_t k = 0; k < n; ++k) {
    if (!alike) {
      add("c" + std::to_string(k));
      continue;
    }
    std::string name = "a";
    for (std::uint32_t rest = k, d = 0; d < length; ++d, rest /= 3) name += " .-"[rest % 3];
    add(std::move(name));
  }
  if (alike) add("a" + std::string(length, '_'));
  return m;
}

// The slacks of n constraints: the time per constraint stays flat as n grows, names alike
// or not.
void BM_LeToEqSlackNames(benchmark::State& state) {
  const core::Model model =
      slack_names_model(static_cast<std::uint32_t>(state.range(0)), state.range(1) != 0);
  AnalysisCache cache;
  cache.insert("min-value-for-constraint",
               *MinValueForConstraintAnalysis().run(model, cache).value());
  for (auto _ : state) {
    state.PauseTiming();
    core::Model input = model.deep_clone();
    state.ResumeTiming();
    benchmark::DoNotOptimize(LeToEqConstraintsPass().run(std::move(input), cache));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(model.constraints.size()));
}
BENCHMARK(BM_LeToEqSlackNames)
    ->ArgsProduct({{10'000, 100'000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
}  // namespace zelkmodel::transform
