// The pass manager's own cost beside the model copy and the evaluation it must make.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "zelkmodel/transform/execution.hpp"
#include "zelkmodel/transform/pass_manager.hpp"

namespace zelkmodel::transform {
namespace {

constexpr core::VarId kVariables = 10'000;
constexpr core::VarId kQuadraticPerVariable = 9;  // 10^4 linear + 9 x 10^4 quadratic terms
// An even number gives as many analyses as transformations: 25 of each.
constexpr std::size_t kSteps = 50;
constexpr std::size_t kRows = 10'000;

// A transformation that does no work in either direction: model and solution are passed on by
// move, so what is timed around it is the manager's own cost. It must stay free of copies for that
// to hold.
class KeepModel final : public TransformationPass {
 public:
  explicit KeepModel(std::string name) : name_(std::move(name)) {}
  std::string debug() const override { return "KeepModel"; }
  // The name differs per instance, while debug() gives the same text for all of them.
  Result<std::string> name() const override { return name_; }
  Result<std::vector<std::string>> requirements() const override { return {}; }
  std::unique_ptr<TransformationPass> clone_box() const override {
    return std::make_unique<KeepModel>(*this);
  }
  Result<std::vector<std::string>> invalidates() const override { return {}; }
  // The model arrives by value and is moved into the outcome, so no terms are copied. The outcome
  // reports DidTransform although the model is unchanged.
  Result<TransformationOutcome> run(core::Model model, const AnalysisCache&) const override {
    return TransformationOutcome{std::move(model), std::nullopt, ActionType::DidTransform};
  }
  Result<core::Solution> backwards(core::Solution solution, const AnalysisCache&) const override {
    // Returning the by-value parameter moves it, so the columns are not copied.
    return solution;
  }

 private:
  std::string name_;
};

// An analysis that never looks at the model and gives the same small result each time, so its cost
// does not grow with the model.
class ConstantBias final : public AnalysisPass {
 public:
  explicit ConstantBias(std::string name) : name_(std::move(name)) {}
  std::string debug() const override { return "ConstantBias"; }
  Result<std::string> name() const override { return name_; }
  Result<std::vector<std::string>> requirements() const override { return {}; }
  std::unique_ptr<AnalysisPass> clone_box() const override {
    return std::make_unique<ConstantBias>(*this);
  }
  Result<std::optional<AnalysisCacheElement>> run(const core::Model&,
                                                  const AnalysisCache&) const override {
    return AnalysisCacheElement(MaxBias{1.0});
  }

 private:
  std::string name_;
};

// 10^4 binary variables; the objective holds each linearly and pairs it with the next nine.
core::Model make_model() {
  core::Model m = core::Model::create("bench");
  for (core::VarId k = 0; k < kVariables; ++k) {
    (void)m.add_var("x" + std::to_string(k), types::Vtype::Binary, std::nullopt);
  }
  core::Linear linear;
  core::Quadratic quadratic;
  for (core::VarId i = 0; i < kVariables; ++i) {
    // Linear coefficients cycle through 1 to 7: variable 9 gets 1.0 + 2 = 3.0.
    linear.add(i, 1.0 + i % 7);
    for (core::VarId d = 1; d <= kQuadraticPerVariable; ++d) {
      // The modulo wraps the last variables round to the first, so 9,999 with d = 1 pairs with 0.
      // Offsets stay far below half the variable count, so no pair arises from both ends.
      // Coefficients cycle through 0.5, -0.5 and -1.5.
      quadratic.add(i, (i + d) % kVariables, 0.5 - (i % 3));
    }
  }
  m.set_objective(core::Expression(m.env(), 0.0, std::move(linear), std::move(quadratic)));
  return m;
}

// Analyses and transformations in turn, all cheap.
PassManager make_manager(std::size_t steps) {
  PassManager pm;
  for (std::size_t k = 0; k < steps; ++k) {
    const std::string name = "step-" + std::to_string(k);
    // Even steps are analyses and odd ones transformations; the step number keeps the names
    // distinct.
    if (k % 2 == 0) pm.add_pass(std::make_unique<ConstantBias>(name));
    if (k % 2 == 1) pm.add_pass(std::make_unique<KeepModel>(name));
  }
  return pm;
}

core::Solution make_solution() {
  core::Solution s;
  std::vector<double> values(kRows);
  for (core::VarId k = 0; k < kVariables; ++k) {
    // As 31 is odd, the value is the parity of r + k: row 0 reads 0, 1, 0, 1 and row 1 reads 1, 0,
    // 1, 0. The 10^4 rows thus hold just two patterns.
    for (std::size_t r = 0; r < kRows; ++r) values[r] = static_cast<double>((r * 31 + k) % 2);
    (void)s.add_binary("x" + std::to_string(k), values);
  }
  s.set_counts(std::vector<std::uint64_t>(kRows, 1)).value();
  return s;
}

void BM_DeepClone(benchmark::State& state) {
  const core::Model m = make_model();
  // Gives the cost of the model copy alone, to be set against BM_Run.
  for (auto _ : state) benchmark::DoNotOptimize(m.deep_clone());
}
BENCHMARK(BM_DeepClone)->Unit(benchmark::kMillisecond);

// run = input deep copy + dependency check + steps; the model is moved through each run.
void BM_Run(benchmark::State& state) {
  const PassManager pm = make_manager(static_cast<std::size_t>(state.range(0)));
  core::Model m = make_model();
  for (auto _ : state) {
    // The model is moved in and taken back from the result, so the loop adds no copy of its own.
    // Without the line that restores it, the next iteration would run on a moved-from model.
    auto ir = pm.run(std::move(m));
    m = std::move(ir->model);
  }
}
// With 0 steps only the fixed cost of a run is left; the difference from the 50-step time is the
// cost of the steps.
BENCHMARK(BM_Run)->Arg(0)->Arg(kSteps)->Unit(benchmark::kMillisecond);

// The engine alone: the backward walk over the 50 steps, the solution moved through.
void BM_BackwardWalk(benchmark::State& state) {
  const PassManager pm = make_manager(kSteps);
  // The walk needs a result that came from these same passes, so one manager serves both calls.
  const IR ir = pm.run(make_model()).value();
  core::Solution s = make_solution();
  for (auto _ : state) {
    // KeepModel hands the solution back unchanged, so each iteration walks with equal input.
    s = std::move(*execution::run_backwards(pm.passes(), std::move(s), ir));
  }
}
BENCHMARK(BM_BackwardWalk)->Unit(benchmark::kMicrosecond);

void BM_EvaluateOnly(benchmark::State& state) {
  const IR ir = make_manager(kSteps).run(make_model()).value();
  const core::Solution s = make_solution();
  // Evaluates against the input copy kept in the run's result, the evaluation that BM_Backwards
  // includes.
  for (auto _ : state) benchmark::DoNotOptimize(ir.input_model->evaluate_solution(s));
}
// One iteration covers 10^4 rows against 10^5 objective terms, so the count is fixed at three
// instead of being chosen by the library.
BENCHMARK(BM_EvaluateOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

// backwards = walk + raw-energy fill + evaluation against the input copy.
void BM_Backwards(benchmark::State& state) {
  const PassManager pm = make_manager(kSteps);
  const IR ir = pm.run(make_model()).value();
  core::Solution s = make_solution();
  // From the second iteration on, the input is the result of the previous one.
  for (auto _ : state) s = std::move(*pm.backwards(std::move(s), ir));
}
BENCHMARK(BM_Backwards)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace zelkmodel::transform
