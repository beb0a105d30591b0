// Reading and writing LP and MPS texts of large models, and dense QUBO matrices both ways.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "mixed_variables.hpp"
#include "zelkmodel/core/model.hpp"
#include "zelkmodel/translate/lp_translator.hpp"
#include "zelkmodel/translate/mps_translator.hpp"
#include "zelkmodel/translate/qubo_translator.hpp"

namespace zelkmodel::translate {
namespace {

using core::Model;
using core::VarId;

// n variables (binary, integer in [0, 10], real in [-1, 1], in turn), an objective with every
// variable linear plus n / 10 quadratic pairs, and n constraints of 5 random linear terms.
Model make_model(std::size_t n) {
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> coefficient(-2.0, 2.0);
  // n must be at least 1, since n - 1 would wrap for 0.
  std::uniform_int_distribution<VarId> pick(0, static_cast<VarId>(n - 1));
  Model m = Model::create("bench");
  bench::add_mixed_variables(m, n);
  core::Linear objective;
  // Relies on the variables just added having the ids 0 to n - 1.
  for (VarId id = 0; id < n; ++id) objective.add(id, coefficient(gen));
  core::Quadratic pairs;
  // Both ids are drawn independently, so a pair may join a variable with itself or come up twice;
  // n / 10 is the number of draws, not of different pairs.
  for (std::size_t k = 0; k < n / 10; ++k) pairs.add(pick(gen), pick(gen), coefficient(gen));
  m.set_objective(core::Expression(m.env(), 1.0, std::move(objective), std::move(pairs)));

  const types::Comparator comparators[] = {types::Comparator::Le, types::Comparator::Ge,
                                           types::Comparator::Eq};
  // Comparators rotate with the row number: r0 is Le, r1 Ge, r2 Eq, r3 Le again.
  for (std::size_t c = 0; c < n; ++c) {
    core::Linear lhs;
    // The five draws may repeat a variable, so a constraint can hold fewer than five different
    // ones.
    for (int t = 0; t < 5; ++t) lhs.add(pick(gen), coefficient(gen));
    (void)m.constraints.add_constraint(
        core::Constraint::create(core::Expression(m.env(), 0.0, std::move(lhs)), comparators[c % 3],
                                 1.0, "r" + std::to_string(c))
            .value());
  }
  return m;
}

// The LP text of a linear model of n variables and n constraints of 10 distinct terms:
// bounded reals, every tenth variable a general integer.
std::string linear_lp_text(std::size_t n) {
  // Seeding with n gives each size its own text, the same one on each call.
  std::mt19937_64 gen(n);
  std::uniform_int_distribution<int> small(1, 99);
  std::uniform_int_distribution<std::size_t> pick(0, n - 1);
  // In the LP format a backslash starts a comment, so the first line is no part of the model.
  std::string out = "\\ Problem name: bench\nMinimize\n obj:\n";
  for (std::size_t i = 0; i < n; ++i) {
    // Coefficients are eighths from 0.125 to 12.375, which the six decimals of to_string write
    // exactly. They are always positive, so the fixed plus sign is enough.
    out += " + " + std::to_string(small(gen) / 8.0) + " x" + std::to_string(i) + "\n";
  }
  out += "Subject To\n";
  std::vector<std::size_t> row;
  for (std::size_t c = 0; c < n; ++c) {
    out += " c" + std::to_string(c) + ":";
    row.clear();
    // Draws again until ten different variables are found, so n must be at least 10 or the loop
    // never ends. The linear search is cheap on so short a row.
    while (row.size() < 10) {
      const std::size_t j = pick(gen);
      if (std::ranges::find(row, j) == row.end()) row.push_back(j);
    }
    for (const std::size_t j : row) {
      out += " + " + std::to_string(small(gen) / 4.0) + " x" + std::to_string(j);
    }
    out += " <= " + std::to_string(small(gen) * 10) + "\n";
  }
  out += "Bounds\n";
  // The division is between integers, so upper bounds run from 1 / 2 = 0 to 99 / 2 = 49; a bound
  // of 0 fixes its variable at zero.
  for (std::size_t i = 0; i < n; ++i) {
    out += " 0 <= x" + std::to_string(i) + " <= " + std::to_string(small(gen) / 2) + "\n";
  }
  out += "Generals\n";
  for (std::size_t i = 0; i < n; i += 10) out += " x" + std::to_string(i) + "\n";
  return out + "End\n";
}

// Keeps the last model built, because the library may call a benchmark function several times
// while it settles the iteration count. Only one size is held: asking for another replaces the
// model, and references returned earlier then show the new one. `made` starts at 0, which stands
// for nothing built yet.
const Model& linear_model(std::size_t n) {
  static std::size_t made = 0;
  static Model m = Model::create();
  if (made != n) {
    m = LpTranslator::translate(linear_lp_text(n)).value();
    made = n;
  }
  return m;
}

// The same one-model cache as `linear_model`, for the mixed quadratic model; the two are separate,
// so neither evicts the other.
const Model& model(std::size_t n) {
  static std::size_t made = 0;
  static Model m = Model::create();
  if (made != n) {
    m = make_model(n);
    made = n;
  }
  return m;
}

// The model is fetched before the loop, so only writing is timed. The text is dereferenced without
// a check, so the translator must be able to write this model.
template <class Translator>
void BM_Write(benchmark::State& state) {
  const Model& m = model(static_cast<std::size_t>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    Result<std::string> text = Translator::build_string(m);
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  // The counter shows the size of one text, while the bytes processed below are the total over all
  // iterations and give the throughput.
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}

// The text to read is produced by the same translator's writer, outside the timed loop, so LP and
// MPS each read their own form of one model.
template <class Translator>
void BM_Read(benchmark::State& state) {
  const std::string text =
      Translator::build_string(model(static_cast<std::size_t>(state.range(0)))).value();
  for (auto _ : state) {
    Result<Model> m = Translator::translate(text);
    // A failed parse is reported as an error with the parser's message, so that its short time
    // does not pass for a result.
    if (!m) state.SkipWithError(m.error().display().c_str());
    benchmark::DoNotOptimize(m);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size() * state.iterations()));
}

// The linear model of `linear_lp_text`, written and read by each translator.
template <class Translator>
void BM_WriteLinear(benchmark::State& state) {
  // The model was parsed from LP text, for the MPS translator too, so both write the same one.
  const Model& m = linear_model(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    Result<std::string> text = Translator::build_string(m);
    benchmark::DoNotOptimize(text);
  }
}

template <class Translator>
void BM_ReadLinear(benchmark::State& state) {
  const std::string text =
      Translator::build_string(linear_model(static_cast<std::size_t>(state.range(0)))).value();
  for (auto _ : state) {
    Result<Model> m = Translator::translate(text);
    if (!m) state.SkipWithError(m.error().display().c_str());
    benchmark::DoNotOptimize(m);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size() * state.iterations()));
}

// n x n values from a fixed seed, so both QUBO benchmarks use the same matrix for a given n.
// Mirrored entries are drawn separately, so the matrix is in general not symmetric.
std::vector<double> make_matrix(std::size_t n) {
  std::mt19937_64 gen(11);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<double> m(n * n);
  for (double& v : m) v = value(gen);
  return m;
}

void BM_QuboToModel(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::vector<double> matrix = make_matrix(n);
  for (auto _ : state) {
    Result<Model> m =
        QuboTranslator::translate(matrix, n, std::nullopt, 0.5, std::nullopt, std::nullopt);
    benchmark::DoNotOptimize(m);
  }
}

void BM_QuboFromModel(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  // The model comes from the forward translation with the arguments of BM_QuboToModel, built once,
  // so the loop times the way back alone.
  const Model m =
      QuboTranslator::translate(make_matrix(n), n, std::nullopt, 0.5, std::nullopt, std::nullopt)
          .value();
  for (auto _ : state) {
    Result<Qubo> q = QuboTranslator::back_translate(m);
    benchmark::DoNotOptimize(q);
  }
}

BENCHMARK(BM_Write<LpTranslator>)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read<LpTranslator>)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write<MpsTranslator>)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read<MpsTranslator>)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteLinear<LpTranslator>)->Arg(20'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLinear<LpTranslator>)->Arg(20'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteLinear<MpsTranslator>)->Arg(20'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLinear<MpsTranslator>)->Arg(20'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
// The work follows the matrix entries: 200 gives 40,000 and 2,000 gives 4,000,000, a hundredfold
// step.
BENCHMARK(BM_QuboToModel)->Arg(200)->Arg(2'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuboFromModel)->Arg(200)->Arg(2'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelkmodel::translate
