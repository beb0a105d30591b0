// Building and querying large environments.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "zelkmodel/core/arc_env.hpp"
#include "zelkmodel/core/var_ref.hpp"

namespace zelkmodel::core {
namespace {

// Measures inserts into and lookups from an environment of n binary variables, where n is the
// benchmark argument. The names are made before the timed loops, so formatting them costs nothing
// in the results. The insert benchmarks fill a new environment in each iteration, while the lookup
// ones fill it once and then only read. Each reports n items per iteration, which makes rates
// comparable across sizes.
std::vector<std::string> make_names(std::int64_t n) {
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) names.push_back("x_" + std::to_string(i));
  return names;
}

Environment build(const std::vector<std::string>& names) {
  Environment env;
  for (const std::string& name : names) {
    benchmark::DoNotOptimize(env.insert(name, Vtype::Binary, std::nullopt));
  }
  return env;
}

void BM_Insert(benchmark::State& state) {
  const std::vector<std::string> names = make_names(state.range(0));
  for (auto _ : state) {
    // Built and destroyed inside the iteration, so the time covers growth from empty and teardown
    // too.
    Environment env = build(names);
    benchmark::DoNotOptimize(env.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_LookupByName(benchmark::State& state) {
  const std::vector<std::string> names = make_names(state.range(0));
  const Environment env = build(names);
  for (auto _ : state) {
    for (const std::string& name : names) benchmark::DoNotOptimize(env.find_id(name));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_LookupById(benchmark::State& state) {
  const Environment env = build(make_names(state.range(0)));
  // Ids 0 to n - 1 are queried, which counts on a new environment numbering its variables from 0
  // without gaps.
  const auto n = static_cast<VarId>(state.range(0));
  for (auto _ : state) {
    for (VarId id = 0; id < n; ++id) benchmark::DoNotOptimize(env.find(id));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Through the shared handle: one lock round trip per insert.
void BM_ArcEnvInsert(benchmark::State& state) {
  const std::vector<std::string> names = make_names(state.range(0));
  for (auto _ : state) {
    // A second pass over the same handle would insert names it already holds, so each iteration
    // starts with a new one.
    ArcEnv env;
    for (const std::string& name : names) {
      benchmark::DoNotOptimize(env.insert(name, Vtype::Binary, std::nullopt));
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A query through a VarRef: lock, lookup by id, copy the name out.
void BM_VarRefName(benchmark::State& state) {
  ArcEnv env(build(make_names(state.range(0))));
  // The references are collected once, outside the loop, leaving only the name() calls timed.
  const std::vector<VarRef> vars = env.vars();
  for (auto _ : state) {
    for (const VarRef& v : vars) benchmark::DoNotOptimize(v.name());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// With 1,000,000 names, 200 ms per iteration would mean 200 ns per insert.
BENCHMARK(BM_Insert)->Arg(1'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookupByName)->Arg(1'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookupById)->Arg(1'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArcEnvInsert)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VarRefName)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelkmodel::core
