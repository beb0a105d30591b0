// Building, aggregating and drawing large solutions.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "zelkmodel/core/arc_env.hpp"
#include "zelkmodel/core/solution.hpp"

namespace zelkmodel::core {
namespace {

// `rows` rows of `cols` binary columns, each row one of `distinct` random patterns.
Solution binary_rows(std::size_t rows, std::size_t cols, std::size_t distinct) {
  // The fixed seed makes each call draw the same patterns and picks, so timings of separate runs
  // compare the same rows.
  std::mt19937_64 gen(1);
  std::vector<std::uint64_t> patterns(distinct);
  for (std::uint64_t& p : patterns) p = gen();
  std::vector<std::size_t> pick(rows);
  // `distinct` must be at least 1: with 0 the upper limit wraps to the largest size_t and the
  // picks would index past the empty pattern list.
  std::uniform_int_distribution<std::size_t> which(0, distinct - 1);
  for (std::size_t& p : pick) p = which(gen);

  Solution s;
  std::vector<double> values(rows);
  for (std::size_t c = 0; c < cols; ++c) {
    // Column c is bit c of the row's pattern: a pattern ending in binary 101 gives 1, 0, 1 for x0,
    // x1, x2. A pattern has 64 bits, so `cols` must not exceed 64.
    for (std::size_t r = 0; r < rows; ++r)
      values[r] = static_cast<double>((patterns[pick[r]] >> c) & 1);
    (void)s.add_binary("x" + std::to_string(c), values);
  }
  s.set_counts(std::vector<std::uint64_t>(rows, 1)).value();
  return s;
}

// 10^6 rows of 50 binary columns drawn from range(0) distinct rows.
void BM_Aggregate(benchmark::State& state) {
  const Solution source = binary_rows(1'000'000, 50, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // Each iteration aggregates a new copy of the full 10^6 rows, whatever the previous call did
    // to its own; the copy is made with the clock stopped.
    state.PauseTiming();
    Solution s = source;
    state.ResumeTiming();
    benchmark::DoNotOptimize(s.aggregate());
    benchmark::DoNotOptimize(s.num_rows());
  }
  // Items are the rows that go in, not the rows left after merging.
  state.SetItemsProcessed(state.iterations() * 1'000'000);
}
// With 1,000 patterns a row recurs about 1,000 times, with 100,000 only about 10 times.
BENCHMARK(BM_Aggregate)->Arg(1000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// 10^6 rows x 100 validated binary columns.
void BM_BuildColumns(benchmark::State& state) {
  std::vector<double> values(1'000'000);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i & 1);
  for (auto _ : state) {
    // A new solution per iteration lets the names x0 to x99 be added again; building the names and
    // destroying the solution are timed too.
    Solution s;
    for (int c = 0; c < 100; ++c) (void)s.add_binary("x" + std::to_string(c), values);
    benchmark::DoNotOptimize(s.num_rows());
  }
  // Counts the doubles handed in, 100 x 10^6 x 8 bytes = 800 MB per iteration, not what the
  // solution stores.
  state.SetBytesProcessed(state.iterations() * 100 * 1'000'000 *
                          static_cast<std::int64_t>(sizeof(double)));
}
BENCHMARK(BM_BuildColumns)->Unit(benchmark::kMillisecond);

// Mixed, the remainder of i by 4 picks the type, so v0 is binary, v1 spin, v2 integer and v3 real,
// 250 of each.
ArcEnv variables(bool mixed) {
  ArcEnv env;
  for (int i = 0; i < 1000; ++i) {
    const std::string name = "v" + std::to_string(i);
    if (!mixed || i % 4 == 0) {
      (void)env.insert(name, Vtype::Binary, std::nullopt);
    } else if (i % 4 == 1) {
      (void)env.insert(name, Vtype::Spin, std::nullopt);
    } else if (i % 4 == 2) {
      (void)env.insert(name, Vtype::Integer, LazyBounds{Bound::bounded(-100), Bound::bounded(100)});
    } else {
      (void)env.insert(name, Vtype::Real, LazyBounds{Bound::bounded(0), Bound::bounded(1)});
    }
  }
  return env;
}

// 10^5 rows over 1,000 variables (all binary, or a quarter of each type), aggregation
// included (the rows come out distinct).
void BM_FromRandom(benchmark::State& state) {
  const ArcEnv env = variables(state.range(0) != 0);
  for (auto _ : state) {
    Result<Solution> s = Solution::from_random(100'000, 42, env);
    benchmark::DoNotOptimize(s);
  }
  // Items are single cells, 10^8 per iteration, not rows.
  state.SetItemsProcessed(state.iterations() * 100'000 * 1000);
}
BENCHMARK(BM_FromRandom)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The aggregation share of BM_FromRandom/0: its 10^5 drawn rows (all distinct) alone.
void BM_AggregateDrawnRows(benchmark::State& state) {
  // These arguments must stay equal to those of BM_FromRandom/0, or the two timings no longer
  // belong to the same rows.
  Solution drawn = Solution::from_random(100'000, 42, variables(false)).value();
  for (auto _ : state) {
    state.PauseTiming();
    Solution s = drawn;
    state.ResumeTiming();
    benchmark::DoNotOptimize(s.aggregate());
  }
}
BENCHMARK(BM_AggregateDrawnRows)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelkmodel::core
