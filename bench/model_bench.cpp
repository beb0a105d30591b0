// Evaluating large solutions against a model.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "mixed_variables.hpp"
#include "zelkmodel/core/model.hpp"

namespace zelkmodel::core {
namespace {

// Times the evaluation of whole solutions against one model, with the number of rows as the
// argument. Model and solution are built before the timed loop from fixed seeds, so repeated runs
// of one build see the same data. They meet only through the names "v0" to "v999" and the k % 3
// order of types, which must match add_mixed_variables.
constexpr std::size_t kVariables = 1000;
constexpr std::size_t kConstraints = 1000;
constexpr std::size_t kTermsPerConstraint = 10;

// 1,000 variables (binary, integer in [0, 10], real in [-1, 1], in turn), an objective with
// every variable linear plus 1,000 quadratic pairs, and 1,000 constraints of 10 random
// linear terms each, comparators in turn.
Model make_model() {
  std::mt19937_64 gen(3);
  std::uniform_real_distribution<double> coefficient(-2.0, 2.0);
  // Both ends are inclusive, hence the - 1: ids run from 0 to 999.
  std::uniform_int_distribution<VarId> pick(0, kVariables - 1);
  Model m = Model::create("bench");
  bench::add_mixed_variables(m, kVariables);
  Linear objective;
  for (VarId id = 0; id < kVariables; ++id) objective.add(id, coefficient(gen));
  Quadratic pairs;
  for (std::size_t k = 0; k < kVariables; ++k) pairs.add(pick(gen), pick(gen), coefficient(gen));
  m.set_objective(Expression(m.env(), 1.0, std::move(objective), std::move(pairs)));

  // Taken by c % 3, so 1,000 constraints give 334 Le, 333 Ge and 333 Eq.
  const Comparator comparators[] = {Comparator::Le, Comparator::Ge, Comparator::Eq};
  for (std::size_t c = 0; c < kConstraints; ++c) {
    Linear lhs;
    // Ids are drawn with replacement, so a constraint may hold fewer than 10 distinct variables.
    for (std::size_t t = 0; t < kTermsPerConstraint; ++t) lhs.add(pick(gen), coefficient(gen));
    (void)m.constraints.add_constraint(
        Constraint::create(Expression(m.env(), 0.0, std::move(lhs)), comparators[c % 3], 1.0)
            .value());
  }
  return m;
}

// `rows` random rows over every variable of the model, within the bounds most of the time.
Solution make_solution(std::size_t rows) {
  std::mt19937_64 gen(5);
  std::uniform_int_distribution<int> bit(0, 1);
  // 11 lies above the bound of 10, so about 1 value in 12 breaks it; for the reals below it is
  // about 1 in 11.
  std::uniform_int_distribution<int> integer(0, 11);
  std::uniform_real_distribution<double> real(-1.1, 1.1);
  Solution s;
  // One buffer serves every column, as each branch overwrites all its rows.
  std::vector<double> values(rows);
  for (std::size_t k = 0; k < kVariables; ++k) {
    const std::string name = "v" + std::to_string(k);
    if (k % 3 == 0) {
      for (double& v : values) v = bit(gen);
      (void)s.add_binary(name, values);
    } else if (k % 3 == 1) {
      for (double& v : values) v = integer(gen);
      (void)s.add_integer(name, values);
    } else {
      for (double& v : values) v = real(gen);
      s.add_real(name, values).value();
    }
  }
  s.set_counts(std::vector<std::uint64_t>(rows, 1)).value();
  return s;
}

void BM_EvaluateSolution(benchmark::State& state) {
  const Model m = make_model();
  const auto rows = static_cast<std::size_t>(state.range(0));
  const Solution s = make_solution(rows);
  for (auto _ : state) {
    Result<Solution> e = m.evaluate_solution(s);
    benchmark::DoNotOptimize(e);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Rates use wall-clock time, not the main thread's CPU time.
BENCHMARK(BM_EvaluateSolution)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace zelkmodel::core
