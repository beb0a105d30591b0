// Rendering large models and solutions, through the polled entries that the Python layer uses.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "zelkmodel/core/constraint.hpp"
#include "zelkmodel/core/model.hpp"
#include "zelkmodel/core/solution.hpp"
#include "zelkmodel/io/custom_format.hpp"
#include "zelkmodel/io/model_text.hpp"
#include "zelkmodel/io/solution_table.hpp"
#include "zelkmodel/io/solution_text.hpp"

namespace zelkmodel {
namespace {

// `terms` terms split between a linear and a quadratic objective and constraints of 10.
core::Model make_model(std::int64_t terms) {
  core::Model m = core::Model::create("bench", types::Sense::Minimize);
  // With 100,000 terms n is 25,000: each variable gets one linear and one quadratic objective
  // term, and 2,500 constraints of ten cover each variable once more.
  const auto n = static_cast<core::VarId>(terms / 4);
  for (core::VarId i = 0; i < n; ++i) {
    (void)m.add_var("x" + std::to_string(i), types::Vtype::Binary, std::nullopt);
  }
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> coef(-5, 5);
  core::Linear linear;
  core::Quadratic quadratic;
  for (core::VarId i = 0; i < n; ++i) {
    linear.add(i, coef(rng));
    // The quadratic terms form a ring: each variable is paired with the next, and the modulo pairs
    // the last one with variable 0.
    quadratic.add(i, static_cast<core::VarId>((i + 1) % n), coef(rng));
  }
  // The terms hold bare variable ids, so the expression has to be built on the environment of the
  // model that issued them.
  m.set_objective(core::Expression(m.env(), 0.5, std::move(linear), std::move(quadratic)));
  // Constraints take consecutive blocks of ten ids, without overlap. A remainder gets none: n = 25
  // gives blocks at 0 and 10, and ids 20 to 24 stay free. Comparing c + 10 with n also gives no
  // constraint when n is below ten.
  for (core::VarId c = 0; c + 10 <= n; c += 10) {
    core::Linear lhs;
    for (core::VarId k = 0; k < 10; ++k) lhs.add(c + k, coef(rng));
    (void)m.constraints.add_constraint(
        core::Constraint::create(core::Expression(m.env(), 0.0, std::move(lhs)),
                                 types::Comparator::Le, 3.0)
            .value());
  }
  return m;
}

void BM_ModelListing(benchmark::State& state) {
  const core::Model m = make_model(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(io::try_str(m).value());
  // The rate is based on the requested term count, not on a count taken from the built model.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ModelRepr(benchmark::State& state) {
  const core::Model m = make_model(state.range(0));
  // The model is built once before the loop, so only the rendering and the release of its text are
  // timed.
  for (auto _ : state) benchmark::DoNotOptimize(io::try_repr(m).value());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

core::Solution make_solution(std::int64_t rows) {
  core::Solution s = core::Solution::with_sense(types::Sense::Minimize);
  std::mt19937_64 rng(5);
  std::vector<double> values(static_cast<std::size_t>(rows));
  // Eight binary columns allow at most 256 different rows, so a million rows repeat heavily. They
  // are not aggregated here, which keeps the requested row count for the tables.
  for (int c = 0; c < 8; ++c) {
    // The one buffer is refilled in full for each column; a column takes the lowest bit of each
    // draw.
    for (double& v : values) v = static_cast<double>(rng() & 1);
    (void)s.add_binary("v" + std::to_string(c), values);
  }
  s.set_counts(std::vector<std::uint64_t>(static_cast<std::size_t>(rows), 1)).value();
  std::vector<double> energies(static_cast<std::size_t>(rows));
  std::uniform_real_distribution<double> e(-100, 100);
  // The energies are drawn independently of the columns and belong to no model; they only give the
  // table numbers to format.
  for (double& v : energies) v = e(rng);
  s.set_obj_values(energies);
  return s;
}

void BM_SolutionTable(benchmark::State& state) {
  const core::Solution s = make_solution(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(io::try_str(s).value());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SolutionRowTable(benchmark::State& state) {
  const core::Solution s = make_solution(state.range(0));
  io::SolutionPrintOptions o;
  // Only the layout differs from the default options. The solution is made with the same seed and
  // size as in BM_SolutionTable, so the two timings compare the renderings.
  o.layout = io::PrintLayout::Row;
  for (auto _ : state) benchmark::DoNotOptimize(io::print_rows(s, o));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_ModelListing)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelRepr)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolutionTable)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolutionRowTable)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelkmodel
