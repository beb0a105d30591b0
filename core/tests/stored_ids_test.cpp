/*
 * Checks that the different ways of visiting the variable ids stored in an Expression agree. The
 * callback walk for_each_stored_id is the reference: walked collects its ids, and the count, the
 * maximum and the pull-style internal::StoredIds are compared with that list. Random expressions
 * from fixed seeds supply the input, and a second test stops the walk at every possible position.
 */
#include "zelkmodel/core/stored_ids.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <random>
#include <unordered_set>
#include <vector>

namespace zelkmodel::core {
namespace {

using Ids = std::vector<VarId>;

// Random stores over ids below 40, in any order of insertion: empty quadratic rows and
// higher-order keys with repeated ids included, and zero coefficients when `zeros`.
Expression random_expression(std::mt19937& rng, bool zeros) {
  const auto bias = [&] { return zeros && rng() % 3 == 0 ? 0.0 : 1.5; };
  std::uniform_int_distribution<VarId> id(0, 39);
  std::uniform_int_distribution<int> count(0, 6);
  Linear linear;
  for (int k = count(rng); k > 0; --k) linear.index_mut(id(rng)) = bias();
  OptionalBox<Quadratic> quadratic;
  // A missing quadratic part and one that is present but empty are different states; both can
  // occur here.
  if (rng() % 4 != 0) {
    quadratic.emplace();
    for (int k = count(rng); k > 0; --k) quadratic->index_mut(id(rng), id(rng)) = bias();
    // Called for its side effect of creating the row; the returned reference is not needed.
    for (int k = count(rng) / 3; k > 0; --k) (void)quadratic->index_mut(id(rng));
  }
  OptionalBox<HigherOrder> higher_order;
  if (rng() % 3 == 0) {
    higher_order.emplace();
    for (int k = count(rng); k > 0; --k) {
      const VarId a = id(rng);
      // Half the time the third id repeats the first, as in {5, 9, 5}. Braces evaluate left to
      // right, which keeps the order of draws fixed.
      const Ids key{a, id(rng), rng() % 2 == 0 ? a : id(rng)};
      higher_order->index_mut(key) = bias();
    }
  }
  return Expression(ArcEnv(), 0.0, std::move(linear), std::move(quadratic),
                    std::move(higher_order));
}

Ids walked(const Expression& e) {
  Ids out;
  EXPECT_TRUE(for_each_stored_id(e, [&](VarId id) {
    out.push_back(id);
    return true;
  }));
  return out;
}

// Keeps the order and drops repeats: {4, 2, 4, 7} becomes {4, 2, 7}.
Ids first_appearances(const Ids& ids) {
  Ids out;
  std::unordered_set<VarId> seen;
  for (const VarId id : ids) {
    if (seen.insert(id).second) out.push_back(id);
  }
  return out;
}

// The counts, the largest id and the resumable walk agree with the walk; where no
// coefficient is zero, its first appearances are those of the terms.
TEST(StoredIds, AgreesWithItsFastFormsAndTheTermOrder) {
  std::mt19937 rng(7);
  for (int round = 0; round < 500; ++round) {
    SCOPED_TRACE(round);
    const bool zeros = round % 2 == 0;
    const Expression e = random_expression(rng, zeros);
    const Ids ids = walked(e);
    EXPECT_EQ(num_stored_ids(e), ids.size());
    // An empty list has no maximum element to dereference, so nullopt is expected there.
    const std::optional<VarId> top =
        ids.empty() ? std::nullopt : std::optional(*std::ranges::max_element(ids));
    EXPECT_EQ(max_stored_id(e), top);
    internal::StoredIds resumable(e);
    Ids pulled;
    while (const std::optional<VarId> id = resumable.next()) pulled.push_back(*id);
    // Order and repeats must match too, not just the set of ids.
    EXPECT_EQ(pulled, ids);
    // Stored entries with a zero coefficient need not show up as terms, so the term order is
    // compared in odd rounds alone.
    if (zeros) continue;
    Ids from_terms;
    for (const ExprTerm& t : e.items()) {
      from_terms.insert(from_terms.end(), t.ids().begin(), t.ids().end());
    }
    EXPECT_EQ(first_appearances(ids), first_appearances(from_terms));
  }
}

TEST(StoredIds, StopsAtTheFirstFalse) {
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    const Expression e = random_expression(rng, true);
    const Ids ids = walked(e);
    for (std::size_t stop = 0; stop < ids.size(); ++stop) {
      std::size_t calls = 0;
      // With stop = 2 the calls return true, true, false, leaving calls at 3; a walk that went on
      // after false would push it higher.
      EXPECT_FALSE(for_each_stored_id(e, [&](VarId) { return calls++ != stop; }));
      EXPECT_EQ(calls, stop + 1);
    }
  }
}

}  // namespace
}  // namespace zelkmodel::core
