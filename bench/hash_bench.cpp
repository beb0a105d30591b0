// The cost of hashing one name or id list: the keyed hashes every table uses, beside the
// standard library's unkeyed string hash they replaced.
#include <benchmark/benchmark.h>

#include <array>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "zelkmodel/core/internal/keyed_hash.hpp"

namespace zelkmodel::core::internal {
namespace {

// 4,096 names of `length` bytes of letters, digits and '_'.
std::vector<std::string> names_of(std::int64_t length) {
  std::mt19937 rng(5);
  const std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789_";
  std::vector<std::string> names(4096);
  for (std::string& name : names) {
    for (std::int64_t k = 0; k < length; ++k) name += alphabet[rng() % alphabet.size()];
  }
  return names;
}

template <class Hash>
void hash_names(benchmark::State& state, Hash hash) {
  const std::vector<std::string> names = names_of(state.range(0));
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (const std::string& name : names) sum += hash(name);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(names.size()));
}

void BM_StdHashName(benchmark::State& state) {
  hash_names(state, [](std::string_view s) { return std::hash<std::string_view>{}(s); });
}

void BM_KeyedHashName(benchmark::State& state) {
  hash_names(state, [](std::string_view s) { return hash_name(s); });
}

// Sorted lists of three ids, as a higher-order store hashes them.
void BM_KeyedHashIds(benchmark::State& state) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<std::uint32_t> id(0, 999);
  std::vector<std::array<std::uint32_t, 3>> keys(4096);
  for (auto& k : keys) k = {id(rng), 1000 + id(rng), 2000 + id(rng)};
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (const auto& k : keys) sum += hash_ids(k);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}

}  // namespace

BENCHMARK(BM_StdHashName)->Arg(4)->Arg(8)->Arg(12)->Arg(16)->Arg(24)->Arg(40);
BENCHMARK(BM_KeyedHashName)->Arg(4)->Arg(8)->Arg(12)->Arg(16)->Arg(24)->Arg(40);
BENCHMARK(BM_KeyedHashIds);

}  // namespace zelkmodel::core::internal
