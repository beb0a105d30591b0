/*
 * Checks the sparse store of pair coefficients: where an entry lands, which calls create entries
 * or empty rows, and how merging, comparing, cleaning, scaling and printing treat zeros and NaN.
 * `shape` turns a store into a list of exact bits, and `one_by_one` builds stores through `add`
 * alone. The merge test holds += and -= against single adds on random input made by
 * `random_pairs`.
 */
#include "zelkmodel/core/quadratic.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <tuple>
#include <vector>

namespace zelkmodel::core {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The ids may come in either order and may be equal; `add` sorts them into row and column.
struct PairTerm {
  VarId i;
  VarId j;
  double bias;
};

// (row, column, coefficient bits) of every stored entry, and the empty rows as (row, -, -).
using Shape = std::vector<std::tuple<VarId, std::int64_t, std::uint64_t>>;

// Stricter than ==, which reads an absent entry as zero and finds NaN unequal to itself: this
// tells 0.0 from -0.0, an absent entry from a zero one, and shows empty rows.
Shape shape(const Quadratic& q) {
  Shape out;
  for (const TwoVarTerm& row : q.adj()) {
    // The column type is signed and wider than an id so that -1 cannot clash with a real column.
    if (row.neighborhood.empty()) out.emplace_back(row.idx, -1, 0);
    for (const OneVarTerm& t : row.neighborhood) {
      const double b = std::isnan(t.bias) ? kNaN : t.bias;  // NaN signs are not fixed
      out.emplace_back(row.idx, t.idx, std::bit_cast<std::uint64_t>(b));
    }
  }
  return out;
}

Quadratic one_by_one(const std::vector<PairTerm>& terms, double sign = 1.0) {
  Quadratic q;
  for (const PairTerm& t : terms) q.add(t.i, t.j, sign * t.bias);
  return q;
}

std::vector<PairTerm> random_pairs(std::mt19937& rng, std::size_t n, VarId max_id) {
  // Next to 1e100 a value of 1 is lost, so sums of repeated pairs depend on their order.
  const double pool[] = {0.0, -0.0, 1.0, -1.0, 0.5, 1e100, -1e100, kNaN};
  std::uniform_int_distribution<VarId> id(0, max_id);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pool) - 1);
  std::vector<PairTerm> out;
  for (std::size_t k = 0; k < n; ++k) out.push_back({id(rng), id(rng), pool[pick(rng)]});
  return out;
}

TEST(Quadratic, PairsLiveAtMinRowMaxColumn) {
  Quadratic q;
  q.add(7, 2, 1.5);
  q.add(4, 4, 1.0);
  // Adding zero to an absent pair creates neither an entry nor a row, so row 2 holds only column 7
  // below.
  q.add(2, 3, 0.0);
  q.add(9, 1, -2.0);
  EXPECT_EQ(q.index(2, 7), 1.5);
  EXPECT_EQ(q.index(7, 2), 1.5);
  EXPECT_EQ(q.index(3, 2), 0.0);
  // Reading an absent pair gives the default and does not create row 5, as the shape below
  // confirms.
  EXPECT_EQ(q.index(5, 5), kDefaultBias);
  EXPECT_TRUE(q.index(7).empty());
  const Shape want = {{1, 9, std::bit_cast<std::uint64_t>(-2.0)},
                      {2, 7, std::bit_cast<std::uint64_t>(1.5)},
                      {4, 4, std::bit_cast<std::uint64_t>(1.0)}};
  EXPECT_EQ(shape(q), want);
  EXPECT_EQ(q.num_terms(), 3u);
}

TEST(Quadratic, WriteAccessAndRawBuildersMakeEmptyRows) {
  Quadratic q;
  q.index_mut(5).add(6, 1.0);
  (void)q.index_mut(3);
  // The rows stay sorted because 8 lies past the last row, 5.
  q.push_back_empty(8);
  // For an absent row, `find` gives the place where it belongs, here between rows 3 and 5.
  q.insert_empty(q.find(4).position, 4);
  // Unlike `add`, write access creates the entry even for zero, and (6, 1) lands in row 1, column
  // 6.
  q.index_mut(6, 1) += 0.0;
  const Shape want = {
      {1, 6, 0}, {3, -1, 0}, {4, -1, 0}, {5, 6, std::bit_cast<std::uint64_t>(1.0)}, {8, -1, 0}};
  EXPECT_EQ(shape(q), want);
  EXPECT_EQ(q.num_rows(), 5u);
}

TEST(Quadratic, MergesEqualOneByOneAddsOfTheEntries) {
  std::mt19937 rng(3);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    // Odd rounds draw from six ids only, which makes repeated pairs likely; the first round starts
    // with an empty store.
    const Quadratic a = one_by_one(random_pairs(rng, round % 17, round % 2 ? 5 : 20));
    auto pairs_b = random_pairs(rng, round % 13, 20);
    if (round % 4 == 0) {
      for (PairTerm& t : pairs_b) t.i += 50;  // rows past the left side's: the append path
    }
    Quadratic b = one_by_one(pairs_b);
    if (round % 3 == 0) b.push_back_empty(99);

    Quadratic want_sum = a;
    Quadratic want_diff = a;
    // Uses the summed entries of `b` and not the terms of `pairs_b`: adding 1e100, 1 and -1e100 to
    // `a` singly could round differently from adding their sum.
    for (const TwoVarTerm& row : b.adj()) {
      for (const OneVarTerm& t : row.neighborhood) {
        want_sum.add(row.idx, t.idx, t.bias);
        want_diff.add(row.idx, t.idx, -t.bias);
      }
    }
    Quadratic sum = a;
    sum += b;
    EXPECT_EQ(shape(sum), shape(want_sum));
    Quadratic diff = a;
    diff -= b;
    EXPECT_EQ(shape(diff), shape(want_diff));
  }
}

TEST(Quadratic, MergeSkipsZeroEntriesAndKeepsExistingEmptyRows) {
  Quadratic a;
  a.push_back_empty(0);
  Quadratic b;
  b.index_mut(1, 2) = 0.0;  // zero entry: creates no row in a
  b.push_back_empty(5);     // empty row: creates no row in a
  b.add(0, 3, 1.0);
  a += b;
  const Shape want = {{0, 3, std::bit_cast<std::uint64_t>(1.0)}};
  EXPECT_EQ(shape(a), want);

  Quadratic self = one_by_one({{1, 2, 2.0}, {2, 3, -0.0}});
  // Written through `index_mut` because `add` skipped the zero when the store was built.
  self.index_mut(2, 3) = -0.0;
  // Both operands are the same object, so the merge must not lose entries it has yet to read. 2 +
  // 2 gives 4, and -0.0 + -0.0 keeps its sign.
  self += self;
  EXPECT_EQ(self.index(1, 2), 4.0);
  EXPECT_TRUE(std::signbit(self.index(2, 3)));
  self -= self;
  EXPECT_EQ(self.index(1, 2), 0.0);
}

TEST(Quadratic, EqualityReadsAbsentAsZero) {
  Quadratic with_zero = one_by_one({{1, 2, 1.0}});
  with_zero.index_mut(3, 4) = 0.0;
  with_zero.push_back_empty(9);
  const Quadratic plain = one_by_one({{2, 1, 1.0}});
  EXPECT_EQ(with_zero, plain);
  EXPECT_EQ(plain, with_zero);
  EXPECT_NE(plain, one_by_one({{1, 2, 2.0}}));
  EXPECT_NE(plain, one_by_one({{1, 3, 1.0}}));
  EXPECT_NE(plain, Quadratic());
  const Quadratic nan = one_by_one({{1, 2, kNaN}});
  // One NaN entry is enough to make a store unequal to itself, as with a plain double.
  EXPECT_NE(nan, nan);
}

TEST(Quadratic, ZeroTestsCleanScaleAndNegate) {
  Quadratic q;
  q.index_mut(1, 2) = 0.0;
  q.index_mut(1, 3) = -0.0;
  EXPECT_TRUE(q.is_zero());
  // Each entry is tested by itself, so 1 and -1 do not cancel to zero.
  EXPECT_FALSE(one_by_one({{1, 2, 1.0}, {1, 3, -1.0}}).is_zero());
  EXPECT_FALSE(one_by_one({{1, 2, kNaN}}).is_zero());
  q.add(4, 5, kNaN);
  // Removes both zero entries of row 1 but leaves the row itself, now empty; NaN is no zero and
  // stays.
  q.clean();
  const Shape cleaned = {{1, -1, 0}, {4, 5, std::bit_cast<std::uint64_t>(kNaN)}};
  EXPECT_EQ(shape(q), cleaned);

  const Quadratic base = one_by_one({{1, 2, 2.0}, {0, 0, 1.0}});
  // A zero factor, here even a negative one, empties the store instead of leaving zero entries.
  EXPECT_EQ((base * -0.0).num_rows(), 0u);
  EXPECT_EQ((base * 0.5).index(1, 2), 1.0);
  const Quadratic neg = -base;
  EXPECT_EQ(neg.index(2, 1), -2.0);
  EXPECT_EQ(neg.num_rows(), 2u);
}

TEST(Quadratic, DebugText) {
  Quadratic q;
  q.add(3, 1, 2.0);
  q.push_back_empty(4);
  EXPECT_EQ(q.debug(),
            "Quadratic { adj: [TwoVarTerm { idx: 1, neighborhood: Neighborhood([OneVarTerm { "
            "idx: 3, bias: 2 }]) }, TwoVarTerm { idx: 4, neighborhood: Neighborhood([]) }] }");
  EXPECT_EQ(Quadratic().debug(true), "Quadratic {\n    adj: [],\n}");
}

}  // namespace
}  // namespace zelkmodel::core
