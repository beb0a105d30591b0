// Building and combining expressions: the paths every model is built through.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "zelkmodel/core/expression.hpp"
#include "zelkmodel/core/ops/expr.hpp"
#include "zelkmodel/core/solution.hpp"

namespace zelkmodel::core {
namespace {

std::size_t size_of(const benchmark::State& state) {
  return static_cast<std::size_t>(state.range(0));
}

// One linear term at a time, ids ascending: each add appends.
void BM_LinearAddAscending(benchmark::State& state) {
  const auto n = static_cast<VarId>(state.range(0));
  for (auto _ : state) {
    Linear l;
    for (VarId id = 0; id < n; ++id) l.add(id, 1.5);
    benchmark::DoNotOptimize(l.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same through the checked expression operation with a variable reference: environment
// check, living check (a read lock), then the append.
void BM_ExpressionAddVarAscending(benchmark::State& state) {
  ArcEnv env;
  for (std::size_t i = 0; i < size_of(state); ++i) {
    benchmark::DoNotOptimize(env.insert("x" + std::to_string(i), Vtype::Real, std::nullopt));
  }
  const std::vector<VarRef> vars = env.vars();
  for (auto _ : state) {
    Expression e(env);
    for (const VarRef& v : vars) benchmark::DoNotOptimize(e.add_assign(v));
    benchmark::DoNotOptimize(e.linear_part().size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// a += b, both of n linear terms with interleaved ids (every term of b is new to a).
void BM_ExpressionAddAssignInterleaved(benchmark::State& state) {
  const auto n = static_cast<VarId>(state.range(0));
  const ArcEnv env;
  Linear even;
  Linear odd;
  for (VarId i = 0; i < n; ++i) {
    even.add(2 * i, 1.0);
    odd.add(2 * i + 1, 2.0);
  }
  const Expression a(env, 1.0, even);
  const Expression b(env, 2.0, odd);
  for (auto _ : state) {
    state.PauseTiming();
    Expression sum = a;
    state.ResumeTiming();
    benchmark::DoNotOptimize(sum.add_assign(b));
    benchmark::DoNotOptimize(sum.linear_part().size());
  }
  state.SetItemsProcessed(state.iterations() * 2 * state.range(0));
}

// a += b over the same n ids: no new entry, one in-place pass.
void BM_ExpressionAddAssignSameIds(benchmark::State& state) {
  const auto n = static_cast<VarId>(state.range(0));
  const ArcEnv env;
  Linear l;
  for (VarId i = 0; i < n; ++i) l.add(i, 1.0);
  Expression sum(env, 0.0, l);
  const Expression b(env, 1.0, l);
  for (auto _ : state) {
    benchmark::DoNotOptimize(sum.add_assign(b));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// a += b, both of n quadratic terms over sqrt(n) rows with interleaved columns.
void BM_ExpressionAddAssignQuadratic(benchmark::State& state) {
  const auto n = static_cast<VarId>(state.range(0));
  const auto side = static_cast<VarId>(std::sqrt(static_cast<double>(n)));
  const ArcEnv env;
  Quadratic qa;
  Quadratic qb;
  for (VarId r = 0; r < side; ++r) {
    for (VarId c = 0; c < side; ++c) {
      qa.add(r, 2 * side + 2 * c, 1.0);
      qb.add(r, 2 * side + 2 * c + 1, 1.0);
    }
  }
  const Expression a(env, 0.0, {}, qa);
  const Expression b(env, 0.0, {}, qb);
  for (auto _ : state) {
    state.PauseTiming();
    Expression sum = a;
    state.ResumeTiming();
    benchmark::DoNotOptimize(sum.add_assign(b));
  }
  state.SetItemsProcessed(state.iterations() * 2 * side * side);
}

std::vector<OneVarTerm> shuffled_terms(std::size_t n) {
  std::vector<OneVarTerm> terms;
  terms.reserve(n);
  for (std::size_t i = 0; i < n; ++i) terms.push_back({static_cast<VarId>(i % (n / 2 + 1)), 0.5});
  std::mt19937 rng(42);
  std::ranges::shuffle(terms, rng);
  return terms;
}

// n terms in random id order (each id about twice) summed at once.
void BM_LinearBulkSumRandomOrder(benchmark::State& state) {
  const std::vector<OneVarTerm> terms = shuffled_terms(size_of(state));
  for (auto _ : state) {
    Linear l;
    l.add_terms(terms);
    benchmark::DoNotOptimize(l.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same terms added one by one: out-of-order ids wait in the store's buffer and are folded
// in at the read.
void BM_LinearOneByOneRandomOrder(benchmark::State& state) {
  const std::vector<OneVarTerm> terms = shuffled_terms(size_of(state));
  for (auto _ : state) {
    Linear l;
    for (const OneVarTerm& t : terms) l.add(t.idx, t.bias);
    benchmark::DoNotOptimize(l.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

std::vector<std::array<VarId, 3>> cubic_keys(std::size_t n) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<VarId> id(0, static_cast<VarId>(n));
  std::vector<std::array<VarId, 3>> keys(n);
  for (auto& k : keys) k = {id(rng), id(rng), id(rng)};
  return keys;
}

// n distinct ids added one by one in descending order, then read once.
void BM_LinearOneByOneDescending(benchmark::State& state) {
  const auto n = static_cast<VarId>(state.range(0));
  for (auto _ : state) {
    Linear l;
    for (VarId id = n; id-- > 0;) l.add(id, 2.0);
    benchmark::DoNotOptimize(l.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// e += x[i] * x[i + 1] for a chain of n terms, i ascending (range 1) or shuffled (range 0):
// each small quadratic store opens a new row of the sum.
void BM_QuadraticChainInPlace(benchmark::State& state) {
  const auto n = static_cast<VarId>(state.range(0));
  const ArcEnv env;
  std::vector<Expression> terms;
  terms.reserve(n);
  for (VarId i = 0; i < n; ++i) {
    Quadratic q;
    q.add(i, i + 1, 1.0);
    terms.emplace_back(env, 0.0, Linear(), std::move(q));
  }
  if (state.range(1) == 0) std::ranges::shuffle(terms, std::mt19937(3));
  for (auto _ : state) {
    Expression e(env);
    for (const Expression& t : terms) benchmark::DoNotOptimize(e.add_assign(t));
    benchmark::DoNotOptimize(e.quadratic_part()->num_rows());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// n quadratic terms over random pairs of n ids added one by one, then read once.
void BM_QuadraticOneByOneRandomPairs(benchmark::State& state) {
  const auto n = static_cast<VarId>(state.range(0));
  std::mt19937 rng(9);
  std::uniform_int_distribution<VarId> id(0, n - 1);
  std::vector<std::pair<VarId, VarId>> pairs(n);
  for (auto& p : pairs) p = {id(rng), id(rng)};
  for (auto _ : state) {
    Quadratic q;
    for (const auto& [i, j] : pairs) q.add(i, j, 0.5);
    benchmark::DoNotOptimize(q.num_terms());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// n cubic terms in unsorted id order into a higher-order store.
void BM_HigherOrderBuildCubic(benchmark::State& state) {
  const auto keys = cubic_keys(size_of(state));
  for (auto _ : state) {
    HigherOrder h;
    for (const auto& k : keys) h.add(k, 1.0);
    benchmark::DoNotOptimize(h.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// n lookups by unsorted id list.
void BM_HigherOrderLookupCubic(benchmark::State& state) {
  const auto keys = cubic_keys(size_of(state));
  HigherOrder h;
  for (const auto& k : keys) h.add(k, 1.0);
  for (auto _ : state) {
    double sum = 0.0;
    for (const auto& k : keys) sum += h.index(k);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Merging two stores of n cubic terms each.
void BM_HigherOrderMergeCubic(benchmark::State& state) {
  const auto keys = cubic_keys(2 * size_of(state));
  HigherOrder a;
  HigherOrder b;
  for (std::size_t i = 0; i < keys.size(); ++i) (i % 2 ? b : a).add(keys[i], 1.0);
  for (auto _ : state) {
    state.PauseTiming();
    HigherOrder sum = a;
    state.ResumeTiming();
    sum += b;
    benchmark::DoNotOptimize(sum.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// (x_1 + ... + x_n)^2 over binary variables: n^2 pair products, n (n - 1) / 2 quadratic
// entries (499,500 for n = 1,000).
void BM_SquareOfBinarySum(benchmark::State& state) {
  ArcEnv env;
  Linear sum;
  for (std::size_t i = 0; i < size_of(state); ++i) {
    sum.add(env.insert("x" + std::to_string(i), Vtype::Binary, std::nullopt)->id(), 1.0);
  }
  const Expression e(env, 0.0, sum);
  for (auto _ : state) {
    Result<Expression> square = ops::expr::pow(e, 2);
    benchmark::DoNotOptimize(square->quadratic_part()->num_terms());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}

// a * b, each of n linear terms with random coefficients over 3n / 2 real variables that
// half overlap: n^2 products, about n^2 - n^2 / 8 quadratic entries.
void BM_ProductOfTwoExpressions(benchmark::State& state) {
  const std::size_t n = size_of(state);
  ArcEnv env;
  for (std::size_t i = 0; i < n + n / 2; ++i) {
    benchmark::DoNotOptimize(env.insert("r" + std::to_string(i), Vtype::Real, std::nullopt));
  }
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> coef(-1.0, 1.0);
  Linear la;
  Linear lb;
  for (std::size_t i = 0; i < n; ++i) {
    la.add(static_cast<VarId>(i), coef(rng));
    lb.add(static_cast<VarId>(i + n / 2), coef(rng));
  }
  const Expression a(env, 1.0, la);
  const Expression b(env, 2.0, lb);
  for (auto _ : state) {
    Result<Expression> p = ops::expr::mul(a, b);
    benchmark::DoNotOptimize(p->quadratic_part()->num_terms());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}

constexpr std::size_t kEvalVars = 150;
constexpr std::size_t kEvalTerms = 10'000;

// 150 linear and 10,000 distinct random quadratic terms over 150 real variables.
Expression quadratic_expression(const ArcEnv& env) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> coef(-1.0, 1.0);
  std::uniform_int_distribution<VarId> id(0, kEvalVars - 1);
  Linear l;
  for (VarId i = 0; i < kEvalVars; ++i) l.add(i, coef(rng));
  Quadratic q;
  for (std::size_t k = 0; k < kEvalTerms;) {
    const VarId i = id(rng);
    const VarId j = id(rng);
    if (q.index(i, j) != 0.0) continue;
    q.add(i, j, coef(rng));
    ++k;
  }
  return Expression(env, 0.5, l, q);
}

ArcEnv real_env(std::size_t n) {
  ArcEnv env;
  for (std::size_t i = 0; i < n; ++i) {
    benchmark::DoNotOptimize(env.insert("v" + std::to_string(i), Vtype::Real, std::nullopt));
  }
  return env;
}

// The fast layer once per dense sample (one vector of 150 values each, stored back to back).
void BM_EvaluateDenseSamples(benchmark::State& state) {
  const ArcEnv env = real_env(kEvalVars);
  const Expression e = quadratic_expression(env);
  const std::size_t rows = size_of(state);
  std::vector<double> samples(rows * kEvalVars);
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> value(-2.0, 2.0);
  for (double& v : samples) v = value(rng);
  std::vector<double> out(rows);
  for (auto _ : state) {
    for (std::size_t r = 0; r < rows; ++r) {
      out[r] = *e.evaluate_sample_quick(std::span(samples).subspan(r * kEvalVars, kEvalVars));
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * kEvalTerms);
}

// The same expression on the rows of a solution by variable name, all rows in one call.
void BM_EvaluateSolutionRows(benchmark::State& state) {
  const ArcEnv env = real_env(kEvalVars);
  const Expression e = quadratic_expression(env);
  Solution sol;
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> value(-2.0, 2.0);
  for (std::size_t i = 0; i < kEvalVars; ++i) {
    std::vector<double> column(size_of(state));
    for (double& v : column) v = value(rng);
    sol.add_real("v" + std::to_string(i), std::move(column)).value();
  }
  for (auto _ : state) {
    Result<std::vector<double>> values = e.evaluate_samples(sol.samples());
    benchmark::DoNotOptimize(values->data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * kEvalTerms);
}

BENCHMARK(BM_LinearAddAscending)->Arg(1'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpressionAddVarAscending)->Arg(1'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpressionAddAssignInterleaved)
    ->Arg(1'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpressionAddAssignSameIds)->Arg(1'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpressionAddAssignQuadratic)
    ->Arg(10'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinearBulkSumRandomOrder)->Arg(1'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinearOneByOneRandomOrder)->Arg(1'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinearOneByOneDescending)->Arg(1'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuadraticChainInPlace)
    ->Args({100'000, 1})
    ->Args({100'000, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuadraticOneByOneRandomPairs)
    ->Arg(1'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HigherOrderBuildCubic)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HigherOrderLookupCubic)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HigherOrderMergeCubic)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SquareOfBinarySum)->Arg(100)->Arg(1'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProductOfTwoExpressions)->Arg(100)->Arg(1'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EvaluateDenseSamples)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EvaluateSolutionRows)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelkmodel::core
