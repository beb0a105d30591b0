// The term stores against a plain reference that inserts every term into sorted vectors one
// at a time: any order of ids, interleaved with reads, copies, merges and write access, must
// leave the same entries, orders and coefficient bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "zelkmodel/core/linear.hpp"
#include "zelkmodel/core/quadratic.hpp"

namespace zelkmodel::core {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A coefficient's bits, every NaN alike (arithmetic does not fix a NaN's sign or payload).
std::uint64_t bits_of(double b) { return std::bit_cast<std::uint64_t>(std::isnan(b) ? kNaN : b); }

// The reference list: binary search, then an in-place sum or an insertion that shifts.
struct RefList {
  std::vector<OneVarTerm> terms;

  OneVarTerm* find(VarId id) {
    auto it = std::ranges::lower_bound(terms, id, {}, &OneVarTerm::idx);
    return it != terms.end() && it->idx == id ? &*it : nullptr;
  }
  double& index_mut(VarId id) {
    auto it = std::ranges::lower_bound(terms, id, {}, &OneVarTerm::idx);
    if (it == terms.end() || it->idx != id) it = terms.insert(it, {id, 0.0});
    return it->bias;
  }
  void add(VarId id, double bias) {
    if (bias != 0.0) index_mut(id) += bias;
  }
  std::size_t size() const { return terms.size(); }
  void scale(double factor) {
    for (OneVarTerm& t : terms) t.bias *= factor;
  }
  void negate() {
    for (OneVarTerm& t : terms) t.bias = -t.bias;
  }
  void clean() {
    std::erase_if(terms, [](const OneVarTerm& t) { return t.bias == 0.0; });
  }
};

// The reference quadratic store: sorted rows of reference lists.
struct RefQuadratic {
  std::vector<std::pair<VarId, RefList>> rows;

  RefList& row_mut(VarId row) {
    auto it = std::ranges::lower_bound(rows, row, {}, &std::pair<VarId, RefList>::first);
    if (it == rows.end() || it->first != row) it = rows.insert(it, {row, {}});
    return it->second;
  }
  void add_at(VarId row, VarId column, double bias) {
    if (bias != 0.0) row_mut(row).add(column, bias);
  }
  OneVarTerm* find(VarId row, VarId column) {
    auto it = std::ranges::lower_bound(rows, row, {}, &std::pair<VarId, RefList>::first);
    return it != rows.end() && it->first == row ? it->second.find(column) : nullptr;
  }
  std::size_t size() const { return rows.size(); }
  // Row by row; empty rows stay, as in the store.
  void scale(double factor) {
    for (auto& row : rows) row.second.scale(factor);
  }
  void negate() {
    for (auto& row : rows) row.second.negate();
  }
  void clean() {
    for (auto& row : rows) row.second.clean();
  }
};

using LinearShape = std::vector<std::pair<VarId, std::uint64_t>>;

LinearShape shape(const Neighborhood& n) {
  LinearShape out;
  for (const OneVarTerm& t : n) out.emplace_back(t.idx, bits_of(t.bias));
  return out;
}

LinearShape shape(const Linear& l) { return shape(l.biases()); }

LinearShape shape(const RefList& r) {
  LinearShape out;
  for (const OneVarTerm& t : r.terms) out.emplace_back(t.idx, bits_of(t.bias));
  return out;
}

// (row, column, coefficient bits) of every entry, and each empty row as (row, -1, 0).
using QuadShape = std::vector<std::tuple<VarId, std::int64_t, std::uint64_t>>;

QuadShape shape(const Quadratic& q) {
  QuadShape out;
  for (const TwoVarTerm& row : q.adj()) {
    if (row.neighborhood.empty()) out.emplace_back(row.idx, -1, 0);
    for (const OneVarTerm& t : row.neighborhood) out.emplace_back(row.idx, t.idx, bits_of(t.bias));
  }
  return out;
}

QuadShape shape(const RefQuadratic& q) {
  QuadShape out;
  for (const auto& [row, list] : q.rows) {
    if (list.terms.empty()) out.emplace_back(row, -1, 0);
    for (const OneVarTerm& t : list.terms) out.emplace_back(row, t.idx, bits_of(t.bias));
  }
  return out;
}

// Coefficients that expose a changed order of additions (1e100 - 1e100 + 1 differs from
// 1e100 + (1 - 1e100)), zeros of both signs and, rarely (it absorbs every later sum), NaN.
double draw_bias(std::mt19937& rng) {
  const double pool[] = {0.0, -0.0, 1.0, -1.0, 0.5, 3.0, 1e100, -1e100, 1e100, -1e100, 1e-300};
  if (std::uniform_int_distribution<int>(0, 199)(rng) == 0) return kNaN;
  return pool[std::uniform_int_distribution<std::size_t>(0, std::size(pool) - 1)(rng)];
}

// How ids arrive: ascending, descending, uniformly at random, or mostly repeating earlier ids
// with a new one now and then (so stored and new ids alike gather several additions between
// two reads).
enum class Order { Ascending, Descending, Random, Repeating };

class IdSource {
 public:
  IdSource(Order order, VarId span) : order_(order), span_(span) {}
  VarId next(std::mt19937& rng) {
    switch (order_) {
      case Order::Ascending:
        return counter_++ % span_;
      case Order::Descending:
        return span_ - 1 - counter_++ % span_;
      case Order::Random:
        return uniform(rng, span_);
      case Order::Repeating:
        if (seen_.empty() || uniform(rng, 8) == 0) return seen_.emplace_back(uniform(rng, span_));
        return seen_[uniform(rng, static_cast<VarId>(seen_.size()))];
    }
    return 0;
  }

 private:
  static VarId uniform(std::mt19937& rng, VarId n) {
    return std::uniform_int_distribution<VarId>(0, n - 1)(rng);
  }
  Order order_;
  VarId span_;
  VarId counter_ = 0;
  std::vector<VarId> seen_;
};

// Pairs for the quadratic store: two ids of the order, a chain (i, i + 1), or, for the
// repeating order, mostly earlier pairs, so one entry gathers several additions.
class PairSource {
 public:
  PairSource(Order order, VarId span) : ids_(order, span), repeat_(order == Order::Repeating) {}
  std::pair<VarId, VarId> next(std::mt19937& rng) {
    if (repeat_ && !seen_.empty() && rng() % 8 != 0) return seen_[rng() % seen_.size()];
    const VarId i = ids_.next(rng);
    const std::pair<VarId, VarId> p{i, rng() % 3 == 0 ? i + 1 : ids_.next(rng)};
    if (repeat_) seen_.push_back(p);
    return p;
  }
  VarId id(std::mt19937& rng) { return ids_.next(rng); }

 private:
  IdSource ids_;
  bool repeat_;
  std::vector<std::pair<VarId, VarId>> seen_;
};

struct Scenario {
  const char* name;
  Order order;
  VarId span;
  int steps;
};

const Scenario kScenarios[] = {
    {"ascending", Order::Ascending, 5000, 3000},    {"descending", Order::Descending, 5000, 3000},
    {"random wide", Order::Random, 1u << 30, 3000}, {"random dense", Order::Random, 400, 3000},
    {"repeating", Order::Repeating, 100'000, 4000},
};

// A named read of a store, rendered as text so that two stores compare by what they answer.
template <class Store>
struct Read {
  const char* name;
  std::string (*read)(const Store&);
};

// What the typed tests need of a store besides what both stores answer alike: its
// reference, where its ids come from, its own operations for the random draws below
// `kCopyFrom` (draws from `kCopyFrom` copy, from `kCheckFrom` compare whole shapes, then 97
// scales, 98 negates, 99 cleans), a store that holds terms in its buffer with its sorted
// twin, and the reads that must not tell them apart.
struct LinearStore {
  using Store = Linear;
  using Ref = RefList;
  using Source = IdSource;
  static constexpr unsigned kSeed = 17;
  static constexpr int kCopyFrom = 93;
  static constexpr int kCheckFrom = 95;
  static constexpr double kScale = -2.0;

  static void act(int op, std::mt19937& rng, IdSource& ids, Linear& store, RefList& ref) {
    if (op < 80) {
      const VarId id = ids.next(rng);
      const double b = draw_bias(rng);
      store.add(id, b);
      ref.add(id, b);
    } else if (op < 86) {
      // A merge of few or many terms, added or subtracted, with zeros to skip.
      Linear other;
      RefList other_ref;
      const int n = op < 84 ? 3 : 200;
      for (int k = 0; k < n; ++k) {
        const VarId id = ids.next(rng);
        const double b = draw_bias(rng);
        other.add(id, b);
        other_ref.add(id, b);
      }
      const bool sub = op % 2 == 0;
      for (const OneVarTerm& t : other_ref.terms) ref.add(t.idx, sub ? -t.bias : t.bias);
      if (sub) {
        store -= other;
      } else {
        store += other;
      }
    } else if (op < 89) {
      // A batch of many terms, repeats and zeros included, or of three terms on one id whose
      // sum depends on their order.
      const VarId id = ids.next(rng);
      std::vector<OneVarTerm> batch = {{id, 1e100}, {id, -1e100}, {id, 1.0}};
      if (op == 88) {
        batch.resize(300);
        for (OneVarTerm& t : batch) t = {ids.next(rng), draw_bias(rng)};
      }
      store.add_terms(batch);
      for (const OneVarTerm& t : batch) ref.add(t.idx, t.bias);
    } else if (op < 90) {
      const VarId id = ids.next(rng);
      store.index_mut(id) += 0.25;
      ref.index_mut(id) += 0.25;
    } else {
      // Probe a stored id (it may still wait in the buffer) or any id.
      const VarId id = ref.terms.empty() || op % 2 == 0 ? ids.next(rng)
                                                        : ref.terms[rng() % ref.terms.size()].idx;
      const OneVarTerm* want = ref.find(id);
      EXPECT_EQ(bits_of(store.index(id)), bits_of(want ? want->bias : 0.0));
    }
  }
  static std::size_t size(const Linear& l) { return l.size(); }
  static void clean(Linear& l) { l.biases().clean(); }

  // Descending ids leave terms in the buffer (the first one is stored, every fold leaves the
  // rest); the same entries added in ascending order are stored at once.
  static Linear buffered() {
    Linear l;
    for (VarId id = 100; id-- > 0;) l.add(id, 0.5 + id);
    return l;
  }
  static Linear sorted() {
    Linear l;
    for (VarId id = 0; id < 100; ++id) l.add(id, 0.5 + id);
    return l;
  }
  static constexpr Read<Linear> kReads[] = {
      {"size", [](const Linear& l) { return std::to_string(l.size()); }},
      {"index", [](const Linear& l) { return std::to_string(l.index(3)); }},
      {"find", [](const Linear& l) { return std::to_string(l.biases().find(50).position); }},
      {"walk", [](const Linear& l) { return l.debug(); }},
      {"terms", [](const Linear& l) { return std::to_string(l.biases().terms()[7].idx); }},
      {"is_zero", [](const Linear& l) { return std::to_string(l.is_zero()); }},
      {"equality", [](const Linear& l) { return std::to_string(l == sorted()); }},
      {"copy", [](const Linear& l) { return Linear(l).debug(); }},
      {"scale", [](const Linear& l) { return (Linear(l) * 2.0).debug(); }},
      {"negate", [](const Linear& l) { return (-Linear(l)).debug(); }},
      {"write",
       [](const Linear& l) {
         Linear w = l;
         w.index_mut(3) += 1.0;
         return w.debug();
       }},
  };
};

struct QuadraticStore {
  using Store = Quadratic;
  using Ref = RefQuadratic;
  using Source = PairSource;
  static constexpr unsigned kSeed = 29;
  static constexpr int kCopyFrom = 92;
  static constexpr int kCheckFrom = 94;
  static constexpr double kScale = 0.5;

  static void act(int op, std::mt19937& rng, PairSource& pairs, Quadratic& store,
                  RefQuadratic& ref) {
    if (op < 75) {
      const auto [i, j] = pairs.next(rng);
      const double b = draw_bias(rng);
      store.add(j, i, b);
      ref.add_at(std::min(i, j), std::max(i, j), b);
    } else if (op < 86) {
      // A merge of few or many rows, with zero entries and an empty row to skip.
      Quadratic other;
      RefQuadratic other_ref;
      const int n = op < 82 ? 2 : 300;
      for (int k = 0; k < n; ++k) {
        const auto [i, j] = pairs.next(rng);
        const double b = draw_bias(rng);
        other.add(i, j, b);
        other_ref.add_at(std::min(i, j), std::max(i, j), b);
      }
      other.index_mut(pairs.id(rng), pairs.id(rng)) += 0.0;
      (void)other.index_mut(pairs.id(rng));
      const bool sub = op % 2 == 0;
      for (const auto& [row, list] : other_ref.rows) {
        for (const OneVarTerm& t : list.terms) ref.add_at(row, t.idx, sub ? -t.bias : t.bias);
      }
      if (sub) {
        store -= other;
      } else {
        store += other;
      }
    } else if (op < 88) {
      // Write access makes empty rows and 0.0 entries.
      const auto [i, j] = pairs.next(rng);
      if (op % 2 == 0) {
        store.index_mut(i, j) += 0.0;
        ref.row_mut(std::min(i, j)).index_mut(std::max(i, j)) += 0.0;
      } else {
        (void)store.index_mut(i);
        ref.row_mut(i);
      }
    } else {
      // Probe a stored entry (its row may still wait in the buffer) or any pair.
      auto [i, j] = pairs.next(rng);
      if (op % 2 == 0 && !ref.rows.empty()) {
        const auto& [row, list] = ref.rows[rng() % ref.rows.size()];
        i = row;
        j = list.terms.empty() ? row : list.terms[rng() % list.terms.size()].idx;
      }
      const OneVarTerm* want = ref.find(std::min(i, j), std::max(i, j));
      EXPECT_EQ(bits_of(store.index(i, j)), bits_of(want ? want->bias : 0.0));
    }
  }
  static std::size_t size(const Quadratic& q) { return q.num_rows(); }
  static void clean(Quadratic& q) { q.clean(); }

  // Rows opened in descending order wait in the buffer, as for the linear store.
  static Quadratic buffered() {
    Quadratic q;
    for (VarId i = 100; i-- > 0;) q.add(i + 1, i, 0.5 + i);
    return q;
  }
  static Quadratic sorted() {
    Quadratic q;
    for (VarId i = 0; i < 100; ++i) q.add(i, i + 1, 0.5 + i);
    return q;
  }
  static constexpr Read<Quadratic> kReads[] = {
      {"rows", [](const Quadratic& q) { return std::to_string(q.num_rows()); }},
      {"terms", [](const Quadratic& q) { return std::to_string(q.num_terms()); }},
      {"pair", [](const Quadratic& q) { return std::to_string(q.index(4, 3)); }},
      {"row", [](const Quadratic& q) { return q.index(3).debug(); }},
      {"find", [](const Quadratic& q) { return std::to_string(q.find(50).position); }},
      {"adj", [](const Quadratic& q) { return std::to_string(q.adj()[7].idx); }},
      {"walk", [](const Quadratic& q) { return q.debug(); }},
      {"is_zero", [](const Quadratic& q) { return std::to_string(q.is_zero()); }},
      {"equality", [](const Quadratic& q) { return std::to_string(q == sorted()); }},
      {"copy", [](const Quadratic& q) { return Quadratic(q).debug(); }},
      {"scale", [](const Quadratic& q) { return (Quadratic(q) * 2.0).debug(); }},
      {"clean",
       [](const Quadratic& q) {
         Quadratic c = q;
         c.clean();
         return c.debug();
       }},
      {"write",
       [](const Quadratic& q) {
         Quadratic w = q;
         w.index_mut(3, 4) += 1.0;
         (void)w.index_mut(2);
         return w.debug();
       }},
  };
};

template <class T>
class TermOrder : public ::testing::Test {};

struct StoreName {
  template <class T>
  static std::string GetName(int) {
    return std::same_as<T, LinearStore> ? "Linear" : "Quadratic";
  }
};

using Stores = ::testing::Types<LinearStore, QuadraticStore>;
TYPED_TEST_SUITE(TermOrder, Stores, StoreName);

TYPED_TEST(TermOrder, AnyOrderMatchesSortedInserts) {
  using T = TypeParam;
  for (const Scenario& sc : kScenarios) {
    SCOPED_TRACE(sc.name);
    std::mt19937 rng(T::kSeed);
    typename T::Source source(sc.order, sc.span);
    typename T::Store store;
    typename T::Ref ref;
    for (int step = 0; step < sc.steps; ++step) {
      const int op = std::uniform_int_distribution<int>(0, 99)(rng);
      if (op < T::kCopyFrom) {
        T::act(op, rng, source, store, ref);
      } else if (op < T::kCheckFrom) {
        // A copy carries the buffered terms; the original goes on independently.
        const typename T::Store copy = store;
        store = typename T::Store(copy);
        EXPECT_EQ(T::size(copy), ref.size());
      } else if (op < 97) {
        ASSERT_EQ(shape(store), shape(ref)) << "step " << step;
      } else if (op < 98) {
        store *= T::kScale;
        ref.scale(T::kScale);
      } else if (op < 99) {
        store.negate();
        ref.negate();
      } else {
        T::clean(store);
        ref.clean();
      }
    }
    EXPECT_EQ(shape(store), shape(ref));
    if constexpr (std::same_as<T, LinearStore>) {
      EXPECT_EQ(store.is_zero(),
                std::ranges::all_of(ref.terms, [](const OneVarTerm& t) { return t.bias == 0.0; }));
    }
  }
}

TYPED_TEST(TermOrder, EveryReadSeesBufferedTerms) {
  for (const auto& c : TypeParam::kReads) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.read(TypeParam::buffered()), c.read(TypeParam::sorted()));
  }
}

TEST(Quadratic, MergeOfFewRowsIntoManyMatchesSortedInserts) {
  // Chains x[i] * x[i + 1] merged one small store at a time in random order, so rows open
  // before, between and after the stored ones. The first pass opens the even rows; the second
  // opens each odd row (which waits in the buffer) before the even row's square receives 1.0
  // and then -1e100, so the square sums to 0.0 only when the merge keeps that order.
  std::mt19937 rng(5);
  std::vector<VarId> order(1000);
  for (VarId k = 0; k < order.size(); ++k) order[k] = k;
  Quadratic store;
  RefQuadratic ref;
  const auto merge = [&](VarId i, VarId j, double bias) {
    Quadratic term;
    term.add(i, j, bias);
    store += term;
    ref.add_at(std::min(i, j), std::max(i, j), bias);
  };
  std::ranges::shuffle(order, rng);
  for (const VarId k : order) {
    merge(2 * k + 1, 2 * k, k % 7 == 0 ? -0.0 : 1.0 + k);
    merge(2 * k, 2 * k, 1e100);
  }
  std::ranges::shuffle(order, rng);
  for (const VarId k : order) {
    merge(2 * k + 1, 2 * k + 2, 2.0);
    store.add(2 * k, 2 * k, 1.0);
    ref.add_at(2 * k, 2 * k, 1.0);
    merge(2 * k, 2 * k, -1e100);
  }
  EXPECT_EQ(shape(store), shape(ref));
}

}  // namespace
}  // namespace zelkmodel::core
