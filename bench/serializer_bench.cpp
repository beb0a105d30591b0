// Encoding, decoding and hashing a large model. The argument is the number of terms; the
// model has one variable per 100 terms and one constraint per 1,000 terms, so 10^6 terms
// give 10^4 variables and 10^3 constraints. Counters report the blob sizes. Small models,
// whose blobs take a few hundred bytes to a few kilobytes, are encoded and hashed too, and
// so is a model of sparse constraints over many variables, whose dense lists are mostly
// runs of zeros. Decoding also
// runs on blobs whose payloads are far larger than their frames: a model of dense lists and
// a solution of many rows.
#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "zelkmodel/core/model.hpp"
#include "zelkmodel/hashing/hash_model.hpp"
#include "zelkmodel/serializer/encodables/model.hpp"
#include "zelkmodel/serializer/encodables/solution.hpp"

namespace zelkmodel {
namespace {

using core::Comparator;
using core::Constraint;
using core::Expression;
using core::Model;
using core::VarId;
using core::Vtype;

// Variables binary, integer in [0, 10] and real in [-1, 1] in turn. The objective holds
// every variable linearly plus quadratic pairs for a fifth of the terms; the constraints
// share the rest, each over distinct random variables.
Model make_model(std::size_t terms) {
  const std::size_t variables = terms / 100;
  const std::size_t constraints = terms / 1000;
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> coefficient(-2.0, 2.0);
  std::uniform_int_distribution<VarId> pick(0, static_cast<VarId>(variables - 1));
  Model m = Model::create("bench");
  for (std::size_t k = 0; k < variables; ++k) {
    const std::string name = "v" + std::to_string(k);
    const core::LazyBounds integer{core::Bound::bounded(0), core::Bound::bounded(10)};
    const core::LazyBounds real{core::Bound::bounded(-1), core::Bound::bounded(1)};
    if (k % 3 == 0) (void)m.add_var(name, Vtype::Binary, std::nullopt);
    if (k % 3 == 1) (void)m.add_var(name, Vtype::Integer, integer);
    if (k % 3 == 2) (void)m.add_var(name, Vtype::Real, real);
  }
  Expression objective(m.env(), 1.0);
  for (VarId id = 0; id < variables; ++id) objective.linear_part().add(id, coefficient(gen));
  core::Quadratic pairs;
  for (std::size_t k = 0; k < terms / 5; ++k) pairs.add(pick(gen), pick(gen), coefficient(gen));
  objective.quadratic_part() = std::move(pairs);
  m.set_objective(std::move(objective));

  const std::size_t per_constraint = (terms - terms / 5 - variables) / constraints;
  const Comparator comparators[] = {Comparator::Le, Comparator::Ge, Comparator::Eq};
  for (std::size_t c = 0; c < constraints; ++c) {
    Expression lhs(m.env());
    while (lhs.linear_part().size() < per_constraint) lhs.linear_part().add(pick(gen), 1.0);
    (void)m.constraints.add_constraint(
        Constraint::create(std::move(lhs), comparators[c % 3], 1.0).value());
  }
  return m;
}

// Built once per size: building dominates otherwise.
const Model& model(std::size_t terms) {
  static std::map<std::size_t, Model> models;
  auto it = models.find(terms);
  if (it == models.end()) it = models.emplace(terms, make_model(terms)).first;
  return it->second;
}

std::size_t terms_of(const benchmark::State& state) {
  return static_cast<std::size_t>(state.range(0));
}

void BM_EncodeModel(benchmark::State& state) {
  const Model& m = model(terms_of(state));
  const bool compress = state.range(1) != 0;
  std::size_t size = 0;
  for (auto _ : state) {
    const Result<serializer::Bytes> blob = serializer::encode(m, compress, std::nullopt);
    size = blob->size();
    benchmark::DoNotOptimize(blob);
  }
  state.counters["blob_bytes"] = static_cast<double>(size);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// range(0) binaries, an objective over all of them with as many quadratic terms, and one
// constraint of 5 terms per 5 variables.
Model small_model(std::int64_t variables) {
  std::mt19937_64 gen(9);
  Model m = Model::create("small");
  for (std::int64_t k = 0; k < variables; ++k) {
    (void)m.add_var("v" + std::to_string(k), Vtype::Binary, std::nullopt);
  }
  const auto pick = [&] { return static_cast<VarId>(gen() % variables); };
  Expression objective(m.env(), 1.0);
  core::Quadratic pairs;
  for (VarId id = 0; id < variables; ++id) {
    objective.linear_part().add(id, 0.5 + id);
    pairs.add(pick(), pick(), 1.5);
  }
  objective.quadratic_part() = std::move(pairs);
  m.set_objective(std::move(objective));
  for (std::int64_t c = 0; c < variables / 5; ++c) {
    Expression lhs(m.env());
    for (int t = 0; t < 5; ++t) lhs.linear_part().add(pick(), 2.0);
    (void)m.constraints.add_constraint(
        Constraint::create(std::move(lhs), Comparator::Ge, 1.0).value());
  }
  return m;
}

// range(1): 0 encodes plain, 1 compressed, 2 hashes.
void BM_SmallModel(benchmark::State& state) {
  const Model m = small_model(state.range(0));
  const std::int64_t step = state.range(1);
  for (auto _ : state) {
    if (step == 2) {
      benchmark::DoNotOptimize(hashing::hash_model(m));
    } else {
      benchmark::DoNotOptimize(serializer::encode(m, step == 1, std::nullopt));
    }
  }
  if (step != 2) {
    state.counters["blob_bytes"] =
        static_cast<double>(serializer::encode(m, step == 1, std::nullopt)->size());
  }
}

// range(0) constraints of 10 terms over 100,000 binaries: 0.9 MB of dense lists each.
void BM_EncodeSparseModel(benchmark::State& state) {
  static std::map<std::int64_t, Model> models;
  auto it = models.find(state.range(0));
  if (it == models.end()) {
    constexpr VarId kVariables = 100'000;
    Model m = Model::create("sparse");
    for (VarId k = 0; k < kVariables; ++k) {
      (void)m.add_var("x" + std::to_string(k), Vtype::Binary, std::nullopt);
    }
    std::mt19937_64 gen(5);
    for (std::int64_t c = 0; c < state.range(0); ++c) {
      Expression lhs(m.env());
      while (lhs.linear_part().size() < 10) {
        lhs.linear_part().add(static_cast<VarId>(gen() % kVariables), 1.0 + gen() % 9);
      }
      (void)m.constraints.add_constraint(
          Constraint::create(std::move(lhs), Comparator::Le, 5.0).value());
    }
    it = models.emplace(state.range(0), std::move(m)).first;
  }
  const bool hash = state.range(1) != 0;
  for (auto _ : state) {
    if (hash) {
      benchmark::DoNotOptimize(hashing::hash_model(it->second));
    } else {
      benchmark::DoNotOptimize(serializer::encode(it->second, true, std::nullopt));
    }
  }
}

void BM_DecodeModel(benchmark::State& state) {
  const bool compress = state.range(1) != 0;
  const serializer::Bytes blob =
      *serializer::encode(model(terms_of(state)), compress, std::nullopt);
  for (auto _ : state) {
    std::expected<serializer::Versioned, serializer::IoFailure> v =
        serializer::open_blob<Model>(blob);
    const Result<Model> m = serializer::decode<Model>(*v);
    benchmark::DoNotOptimize(m);
  }
  state.counters["blob_bytes"] = static_cast<double>(blob.size());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// range(0) variables and 100 constraints over the last of them: each constraint's dense
// lists take 9 bytes per variable, almost all zeros.
void BM_DecodeDenseModel(benchmark::State& state) {
  Model m = Model::create("dense");
  for (std::int64_t k = 0; k < state.range(0); ++k) {
    (void)m.add_var("v" + std::to_string(k), Vtype::Binary, std::nullopt);
  }
  const auto last = static_cast<VarId>(state.range(0) - 1);
  for (int c = 0; c < 100; ++c) {
    Expression lhs(m.env());
    lhs.linear_part().add(last, 1.0);
    (void)m.constraints.add_constraint(
        Constraint::create(std::move(lhs), Comparator::Le, 1.0).value());
  }
  const serializer::Bytes blob = *serializer::encode(m, true, std::nullopt);
  std::size_t payload = 0;
  for (auto _ : state) {
    std::expected<serializer::Versioned, serializer::IoFailure> v =
        serializer::open_blob<Model>(blob);
    payload = v->data.size();
    benchmark::DoNotOptimize(serializer::decode<Model>(*v));
  }
  state.counters["blob_bytes"] = static_cast<double>(blob.size());
  state.counters["payload_bytes"] = static_cast<double>(payload);
}

// range(0) rows of 20 real and 20 binary columns.
void BM_DecodeSolution(benchmark::State& state) {
  const auto rows = static_cast<std::size_t>(state.range(0));
  core::Solution s;
  std::vector<double> values(rows);
  for (int c = 0; c < 20; ++c) {
    for (std::size_t r = 0; r < rows; ++r) values[r] = static_cast<double>((r * (c + 3)) % 7);
    s.add_real("r" + std::to_string(c), values).value();
    for (double& v : values) v = v > 3 ? 1 : 0;
    (void)s.add_binary("b" + std::to_string(c), values);
  }
  s.set_counts(std::vector<std::uint64_t>(rows, 1)).value();
  const serializer::Bytes blob = *serializer::encode(s, true, std::nullopt);
  for (auto _ : state) {
    std::expected<serializer::Versioned, serializer::IoFailure> v =
        serializer::open_blob<core::Solution>(blob);
    benchmark::DoNotOptimize(serializer::decode<core::Solution>(*v));
  }
  state.counters["blob_bytes"] = static_cast<double>(blob.size());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_HashModel(benchmark::State& state) {
  const Model& m = model(terms_of(state));
  for (auto _ : state) benchmark::DoNotOptimize(hashing::hash_model(m));
  state.counters["hashed_bytes"] =
      static_cast<double>(hashing::encode_hash_model(m).value().size());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_EncodeModel)
    ->ArgsProduct({{100'000, 1'000'000}, {0, 1}})
    ->ArgNames({"terms", "compress"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_DecodeModel)
    ->ArgsProduct({{100'000, 1'000'000}, {0, 1}})
    ->ArgNames({"terms", "compress"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_DecodeDenseModel)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->ArgName("variables")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_DecodeSolution)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->ArgName("rows")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_HashModel)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->ArgName("terms")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SmallModel)
    ->ArgsProduct({{10, 100, 1'000}, {0, 1, 2}})
    ->ArgNames({"variables", "step"});
BENCHMARK(BM_EncodeSparseModel)
    ->ArgsProduct({{200, 2'000}, {0, 1}})
    ->ArgNames({"constraints", "hash"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace zelkmodel
