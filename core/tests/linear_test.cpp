/*
 * Checks Linear, a list of id and coefficient pairs sorted by id, and the Neighborhood that stores
 * it. The slow but simple path, one add per term, serves as the reference: merges and bulk adds
 * have to give the same entries down to the bits of each coefficient. Comparing bits shows
 * differences in the sign of a zero that == would hide. The random inputs are therefore full of
 * zeros of both signs, huge values that swallow small ones, and NaN.
 */
#include "zelkmodel/core/linear.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace zelkmodel::core {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Entries with their coefficients' bits, so -0.0 and 0.0 differ; every NaN reads alike, since
// arithmetic does not fix the sign or payload of a NaN result.
std::vector<std::pair<VarId, std::uint64_t>> bits(const Linear& l) {
  std::vector<std::pair<VarId, std::uint64_t>> out;
  for (const OneVarTerm& t : l) {
    out.emplace_back(t.idx, std::bit_cast<std::uint64_t>(std::isnan(t.bias) ? kNaN : t.bias));
  }
  return out;
}

std::vector<std::pair<VarId, std::uint64_t>> bits(std::vector<OneVarTerm> terms) {
  Linear l;
  // Appends straight to the storage, past add, so zero terms are kept and the terms must be given
  // in ascending id order.
  for (const OneVarTerm& t : terms) l.biases().push_back(t.idx, t.bias);
  return bits(l);
}

// Random terms over few ids, so merges meet equal ids, zeros of both signs and NaN.
std::vector<OneVarTerm> random_terms(std::mt19937& rng, std::size_t n, VarId max_id) {
  // 1e100 absorbs the small values, as 1e100 + 1.5 is 1e100 again, so a sum taken in another order
  // shows up.
  const double pool[] = {0.0, -0.0, 1.5, -1.5, 0.25, 3.0, 1e100, -1e100, kNaN};
  std::uniform_int_distribution<VarId> id(0, max_id);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pool) - 1);
  std::vector<OneVarTerm> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back({id(rng), pool[pick(rng)]});
  return out;
}

Linear one_by_one(const std::vector<OneVarTerm>& terms, double sign = 1.0) {
  Linear l;
  for (const OneVarTerm& t : terms) l.add(t.idx, sign * t.bias);
  return l;
}

TEST(Linear, AddIgnoresZeroTermsAndKeepsZeroSums) {
  Linear l;
  l.add(4, 0.0);
  l.add(4, -0.0);
  // A zero term creates no entry here, unlike in HigherOrder, where it does.
  EXPECT_TRUE(l.empty());
  l.add(3, 2.0);
  l.add(3, -2.0);
  // An entry that cancels stays stored: 2.0 - 2.0 leaves id 3 at 0.0.
  EXPECT_EQ(bits(l), bits({{3, 0.0}}));
  l.add(9, kNaN);
  l.add(1, 1.0);
  l.add(5, 0.5);
  ASSERT_EQ(l.size(), 4u);
  // The ids were added as 3, 9, 1, 5 and are stored as 1, 3, 5, 9, so positions 0 and 2 hold ids 1
  // and 5.
  EXPECT_EQ(l.biases().terms()[0], (OneVarTerm{1, 1.0}));
  EXPECT_EQ(l.biases().terms()[2], (OneVarTerm{5, 0.5}));
  EXPECT_TRUE(std::isnan(l.index(9)));
  EXPECT_EQ(l.index(7), 0.0);
  EXPECT_EQ(Linear().index(9), kDefaultBias);
}

TEST(Linear, WriteAccessInsertsZeroInOrder) {
  Linear l;
  l.add(2, 1.0);
  l.add(8, 1.0);
  // The access itself inserts the entry, so id 5 stays at 0.0 although nothing is added. The next
  // two lines insert at the front and past the end.
  l.index_mut(5) += 0.0;
  l.index_mut(0) = 4.0;
  l.index_mut(9) -= 1.0;
  EXPECT_EQ(bits(l), bits({{0, 4.0}, {2, 1.0}, {5, 0.0}, {8, 1.0}, {9, -1.0}}));
}

TEST(Linear, ForVarAndForVars) {
  struct Case {
    const char* name;
    Linear got;
    std::vector<OneVarTerm> want;
  };
  // A single zero term, or two terms on one id that cancel, give an empty result, but two
  // different ids are both stored even when their coefficients are zero.
  const Case cases[] = {
      {"one", Linear::for_var(4, 2.0), {{4, 2.0}}},
      {"one zero", Linear::for_var(4, -0.0), {}},
      {"same id", Linear::for_vars(3, 1.0, 3, 2.0), {{3, 3.0}}},
      {"same id cancels", Linear::for_vars(3, 1.0, 3, -1.0), {}},
      {"two ids sorted", Linear::for_vars(5, 0.0, 2, 0.0), {{2, 0.0}, {5, 0.0}}},
      {"two ids", Linear::for_vars(1, -1.0, 6, 2.0), {{1, -1.0}, {6, 2.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bits(c.got), bits(c.want));
  }
}

TEST(Linear, MergesEqualOneByOneAddsOfTheEntries) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    // Left sides hold up to 12 terms; ids up to 8 make equal ids frequent, ids up to 40 leave
    // gaps.
    const Linear a = one_by_one(random_terms(rng, round % 13, round % 2 ? 8 : 40));
    auto terms_b = random_terms(rng, round % 11, 40);
    if (round % 5 == 0) {  // everything past the left side's ids: the append path
      for (OneVarTerm& t : terms_b) t.idx += 100;
    }
    Linear b = one_by_one(terms_b);
    // Plants a zero entry of either sign through write access, because add would ignore a zero
    // term.
    if (round % 3 == 0 && !b.empty()) b.index_mut(b.begin()->idx) = round % 2 ? 0.0 : -0.0;

    Linear want_sum = a;
    Linear want_diff = a;
    for (const OneVarTerm& t : b) {
      // Going through add fixes what a zero entry of b does: it adds no entry where the left side
      // lacks the id.
      want_sum.add(t.idx, t.bias);
      want_diff.add(t.idx, -t.bias);
    }
    Linear sum = a;
    sum += b;
    EXPECT_EQ(bits(sum), bits(want_sum));
    Linear moved = a;
    // Merges from a temporary copy, which may be consumed; b itself is still needed for the
    // difference below.
    moved += Linear(b);
    EXPECT_EQ(bits(moved), bits(want_sum));
    Linear diff = a;
    diff -= b;
    EXPECT_EQ(bits(diff), bits(want_diff));
  }
}

TEST(Linear, MergeWithItself) {
  const Linear base = Linear::for_vars(1, 2.0, 4, -0.0);
  Linear l = base;
  l += l;
  EXPECT_EQ(bits(l), bits({{1, 4.0}, {4, -0.0}}));
  l = base;
  l -= l;
  // Plain arithmetic would turn -0.0 - -0.0 into 0.0. The entry keeps its sign because a zero term
  // leaves it untouched, just as in add.
  EXPECT_EQ(bits(l), bits({{1, 0.0}, {4, -0.0}}));
  l = base;
  // Source and target are one object, so the merge must not empty its source before reading it.
  l += std::move(l);
  EXPECT_EQ(bits(l), bits({{1, 4.0}, {4, -0.0}}));
}

TEST(Linear, BulkAddSumsEachIdInInputOrder) {
  // Adding 1e100 then -1e100 to 1.0 gives 0.0; pre-summing the two would keep 1.0.
  Linear l = Linear::for_var(2, 1.0);
  const std::vector<OneVarTerm> terms = {{7, 1.0}, {2, 1e100}, {0, 0.0}, {2, -1e100}, {7, 2.0}};
  l.add_terms(terms);
  // The zero term for id 0 creates no entry, and the two terms of id 7 sum to 1.0 + 2.0 = 3.0.
  EXPECT_EQ(bits(l), bits({{2, 0.0}, {7, 3.0}}));

  std::mt19937 rng(11);
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    auto start = random_terms(rng, 20, 30);
    // Short and long inputs, ids of one to three radix digits.
    auto more = random_terms(rng, round % 2 ? 200 : 600, 60);
    // The largest id drawn is 60, and 60 * 70'000'000 = 4'200'000'000 still fits in 32 bits.
    const VarId scale = round % 3 == 0 ? 1 : round % 3 == 1 ? 40'000 : 70'000'000;
    for (auto* terms : {&start, &more}) {
      // Both lists are scaled alike, so ids they share still meet.
      for (OneVarTerm& t : *terms) t.idx *= scale;
    }
    // An empty store given ascending distinct ids takes the given list as its own.
    if (round % 4 == 0) start.clear();
    // Multiples of 8 are also multiples of 4, so start is empty whenever the input is made
    // ascending and distinct.
    if (round % 8 == 0) {
      std::ranges::sort(more, {}, &OneVarTerm::idx);
      more.erase(std::ranges::unique(more, {}, &OneVarTerm::idx).begin(), more.end());
    }
    Linear bulk = one_by_one(start);
    bulk.add_terms(more);
    Linear taken = one_by_one(start);
    // Hands over a temporary vector, the form that lets the store keep the list; more is still
    // needed for the reference below.
    taken.add_terms(std::vector<OneVarTerm>(more));
    Linear want = one_by_one(start);
    for (const OneVarTerm& t : more) want.add(t.idx, t.bias);
    EXPECT_EQ(bits(bulk), bits(want));
    EXPECT_EQ(bits(taken), bits(want));
  }
}

TEST(Linear, ScaleAndNegate) {
  const Linear base = Linear::for_vars(1, 2.0, 4, 0.0);
  EXPECT_TRUE((base * -0.0).empty());
  // A zero factor drops the entries, while the factor 3.0 below keeps the zero entry of id 4.
  EXPECT_TRUE((base * 0.0).empty());
  const Linear nan = base * kNaN;
  ASSERT_EQ(nan.size(), 2u);
  EXPECT_TRUE(std::isnan(nan.index(1)) && std::isnan(nan.index(4)));
  EXPECT_EQ(bits(base * 3.0), bits({{1, 6.0}, {4, 0.0}}));
  EXPECT_EQ(bits(-base), bits({{1, -2.0}, {4, -0.0}}));
}

TEST(Linear, EqualityIsStrictAndIsZeroIsNot) {
  const Linear with_zero = Linear::for_vars(1, 1.0, 2, 0.0);
  const Linear without = Linear::for_var(1, 1.0);
  // A stored zero counts in this comparison, unlike in HigherOrder, where it equals a missing
  // entry.
  EXPECT_NE(with_zero, without);
  // Coefficients compare by value, so zeros of opposite sign are equal here although bits() tells
  // them apart.
  EXPECT_EQ(with_zero, Linear::for_vars(1, 1.0, 2, -0.0));
  EXPECT_NE(Linear::for_var(1, kNaN), Linear::for_var(1, kNaN));
  EXPECT_TRUE(Linear().is_zero());
  EXPECT_TRUE(Linear::for_vars(1, 0.0, 2, -0.0).is_zero());
  EXPECT_FALSE(Linear::for_var(1, kNaN).is_zero());
  // Each coefficient is looked at on its own; 1.0 and -1.0 do not cancel across ids.
  EXPECT_FALSE(Linear::for_vars(1, 1.0, 2, -1.0).is_zero());
}

TEST(Neighborhood, FindAndRawBuilders) {
  Neighborhood n;
  EXPECT_EQ(n.find(5).position, 0u);
  EXPECT_FALSE(n.find(5).found);
  n.push_back(2, 1.0);
  n.push_back_empty(8);
  // insert takes a position, and find supplies the one that keeps the ids ascending: between 2 and
  // 8 that is 1.
  n.insert(n.find(5).position, 5, 3.0);
  n.insert_empty(0, 0);
  ASSERT_EQ(n.size(), 4u);
  EXPECT_EQ(n.find(5).position, 2u);
  EXPECT_TRUE(n.find(5).found);
  // For a missing id the position is where it would go: in 0, 2, 5, 8 the id 6 belongs at 3, and 9
  // goes past the end at 4.
  EXPECT_EQ(n.find(6).position, 3u);
  EXPECT_FALSE(n.find(6).found);
  EXPECT_EQ(n.find(9).position, 4u);
  EXPECT_EQ(n.index(8), 0.0);
  EXPECT_FALSE(n.is_zero());
  n.clean();
  // The entries of ids 0 and 8 were inserted empty and hold zero, so just 2 and 5 remain.
  EXPECT_EQ(n.size(), 2u);
}

TEST(Linear, DebugText) {
  Linear l = Linear::for_vars(0, 1.0, 3, -0.5);
  EXPECT_EQ(l.debug(),
            "Linear { biases: Neighborhood([OneVarTerm { idx: 0, bias: 1 }, "
            "OneVarTerm { idx: 3, bias: -0.5 }]) }");
  EXPECT_EQ(Linear().debug(), "Linear { biases: Neighborhood([]) }");
  EXPECT_EQ(Linear::for_var(2, 1.5).debug(true),
            "Linear {\n"
            "    biases: Neighborhood(\n"
            "        [\n"
            "            OneVarTerm {\n"
            "                idx: 2,\n"
            "                bias: 1.5,\n"
            "            },\n"
            "        ],\n"
            "    ),\n"
            "}");
}

}  // namespace
}  // namespace zelkmodel::core
