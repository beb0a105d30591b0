/*
 * Checks HigherOrder, which maps lists of variable ids to coefficients, through its public calls.
 * The tests add terms whose ids come in mixed order, then compare what is stored, mostly through a
 * shared helper that turns the entries into key text and coefficient. Entries iterate in the order
 * their keys first appeared, so expected lists are written in that order and not sorted. The large
 * random test checks the same rule against an ordered map and a separate record of first
 * appearances.
 */
#include "zelkmodel/core/higher_order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "zelkmodel/error/internal_fault.hpp"

namespace zelkmodel::core {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using Ids = std::vector<VarId>;

// (key text, coefficient) in iteration order.
std::vector<std::pair<std::string, double>> entries(const HigherOrder& h) {
  std::vector<std::pair<std::string, double>> out;
  for (const HigherOrder::Entry e : h.iter_contrib())
    out.emplace_back(HigherOrder::key(e.ids), e.bias);
  return out;
}

TEST(HigherOrder, KeysIgnoreIdOrderAndEveryAdditionCreatesItsEntry) {
  HigherOrder h;
  // Both id lists sort to 2, 7, 9, so they meet in one entry: 1.0 + 0.5 = 1.5.
  h.add(Ids{9, 2, 7}, 1.0);
  h.add(Ids{7, 9, 2}, 0.5);
  h.add(Ids{1, 2, 3}, 0.0);
  // A repeated id stays in the key as often as it was given: 5, 1, 5 becomes 1-5-5.
  h.add(Ids{5, 1, 5}, -0.0);
  const std::vector<std::pair<std::string, double>> want = {
      {"2-7-9", 1.5}, {"1-2-3", 0.0}, {"1-5-5", 0.0}};
  // Doubles compare by value here, so 0.0 and -0.0 look equal; the sign of the zero needs its own
  // check.
  EXPECT_EQ(entries(h), want);
  EXPECT_FALSE(std::signbit(h.index(Ids{5, 5, 1})));  // created at 0.0, then + -0.0
  EXPECT_EQ(h.index(Ids{2, 9, 7}), 1.5);
  EXPECT_EQ(h.index("2-7-9"), 1.5);
  EXPECT_EQ(h.index(Ids{2, 7}), kDefaultBias);
  // Texts that are not keys in canonical form are never stored.
  for (const char* text : {"9-7-2", "2-07-9", "2-7-9-", "", "2--7-9", "x", "2-7-99999999999"}) {
    SCOPED_TRACE(text);
    // Reading with such a text gives 0.0, while index_mut throws for one.
    EXPECT_EQ(h.index(text), 0.0);
  }
}

TEST(HigherOrder, WriteAccessByIdsAndByKeyText) {
  HigherOrder h;
  // Write access creates the missing entry at 0.0, so this leaves 2.0 and the next line makes it
  // 6.0 through the key text.
  h.index_mut(Ids{3, 1, 2}) += 2.0;
  h.index_mut("1-2-3") *= 3.0;
  h.index_mut("4-4-4") = -1.0;
  const std::vector<std::pair<std::string, double>> want = {{"1-2-3", 6.0}, {"4-4-4", -1.0}};
  EXPECT_EQ(entries(h), want);
  EXPECT_THROW((void)h.index_mut("3-2-1"), error::InternalFault);
}

TEST(HigherOrder, KeyTextAndContribs) {
  struct Case {
    Ids ids;
    const char* key;
  };
  const Case cases[] = {{{9, 2, 7}, "2-7-9"},
                        {{5, 1, 5}, "1-5-5"},
                        {{0, 4294967295u, 10}, "0-10-4294967295"},
                        {{}, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(HigherOrder::key(c.ids), c.key);
    Ids sorted = c.ids;
    // contribs returns the ids in key order, so the ids given are sorted before they are compared.
    std::ranges::sort(sorted);
    EXPECT_EQ(higher_order::contribs(c.key), sorted);
  }
  // An empty text is a valid key without ids, but an empty piece between or beside dashes is not.
  // 4294967296 is one past the largest 32-bit id.
  for (const char* bad : {"1--2", "1-", "-1", "1-a", "4294967296", "+1"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW((void)higher_order::contribs(bad), error::InternalFault);
  }
}

TEST(HigherOrder, DegreeZeroTestsAndClean) {
  HigherOrder h;
  EXPECT_EQ(h.degree(), 0u);
  EXPECT_TRUE(h.is_zero());
  h.add(Ids{1, 2, 3}, 0.0);
  h.add(Ids{1, 2, 3, 4}, -0.0);
  // The degree is the longest stored key, whatever its coefficient: the four-id entry counts
  // although it holds zero.
  EXPECT_EQ(h.degree(), 4u);
  EXPECT_TRUE(h.is_zero());
  // True with two entries stored: emptiness, like is_zero, goes by the coefficients, while size()
  // counts entries.
  EXPECT_TRUE(h.is_empty());
  h.add(Ids{5, 6, 7}, kNaN);
  EXPECT_FALSE(h.is_zero());
  h.add(Ids{2, 3, 4}, 1.0);
  // Drops the two zero entries and keeps NaN, which does not compare equal to zero. With the
  // four-id key gone, the degree falls from 4 to 3.
  h.clean();
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h.degree(), 3u);
  EXPECT_EQ(h.index(Ids{4, 3, 2}), 1.0);
  EXPECT_TRUE(std::isnan(h.index(Ids{5, 6, 7})));
  EXPECT_EQ(h.index(Ids{1, 2, 3}), 0.0);
}

TEST(HigherOrder, MergeAddsEveryEntryInOrder) {
  HigherOrder a;
  a.add(Ids{1, 2, 3}, 1.0);
  HigherOrder b;
  b.add(Ids{4, 5, 6}, 0.0);
  b.add(Ids{3, 2, 1}, 2.0);
  b.add(Ids{7, 8, 9}, -1.0);
  // A key already present keeps its place and new keys follow in the order of b, zero entries
  // included.
  a += b;
  const std::vector<std::pair<std::string, double>> sum = {
      {"1-2-3", 3.0}, {"4-5-6", 0.0}, {"7-8-9", -1.0}};
  EXPECT_EQ(entries(a), sum);
  // Entries that cancel stay stored: -1.0 - -1.0 leaves 7-8-9 at 0.0.
  a -= b;
  const std::vector<std::pair<std::string, double>> back = {
      {"1-2-3", 1.0}, {"4-5-6", 0.0}, {"7-8-9", 0.0}};
  EXPECT_EQ(entries(a), back);
  // Both sides are the same object, so the merge must not be upset by changing what it reads: 1 +
  // 1 = 2, then 2 - 2 = 0.
  a += a;
  EXPECT_EQ(a.index(Ids{1, 2, 3}), 2.0);
  a -= a;
  EXPECT_EQ(a.index(Ids{1, 2, 3}), 0.0);
  EXPECT_EQ(a.size(), 3u);
}

TEST(HigherOrder, EqualityReadsAbsentAsZeroWhateverTheOrder) {
  HigherOrder a;
  a.add(Ids{1, 2, 3}, 1.0);
  a.add(Ids{4, 5, 6}, 2.0);
  HigherOrder b;
  b.add(Ids{6, 5, 4}, 2.0);
  b.add(Ids{3, 2, 1}, 1.0);
  b.add(Ids{7, 8, 9}, 0.0);
  EXPECT_EQ(a, b);
  // Asked both ways, because the extra 7-8-9 entry sits on one side and has to be noticed from
  // either.
  EXPECT_EQ(b, a);
  b.add(Ids{7, 8, 9}, 1.0);
  EXPECT_NE(a, b);
  EXPECT_NE(b, a);
  HigherOrder nan;
  nan.add(Ids{1, 2, 3}, kNaN);
  // NaN differs from itself, so comparing an object with itself must not be cut short to true.
  EXPECT_NE(nan, nan);
}

TEST(HigherOrder, ScaleAndNegate) {
  HigherOrder h;
  h.add(Ids{1, 2, 3}, 2.0);
  h.add(Ids{2, 3, 4}, 0.0);
  // A zero factor of either sign empties the store instead of leaving zero entries behind.
  EXPECT_EQ((h * -0.0).size(), 0u);
  const HigherOrder nan = h * kNaN;
  EXPECT_EQ(nan.size(), 2u);
  // 0.0 times NaN is NaN, so a NaN factor must reach the zero entries too.
  EXPECT_TRUE(std::isnan(nan.index(Ids{2, 3, 4})));
  const HigherOrder neg = -h;
  EXPECT_EQ(neg.index(Ids{1, 2, 3}), -2.0);
  EXPECT_TRUE(std::signbit(neg.index(Ids{2, 3, 4})));
}

TEST(HigherOrder, ManyKeysAgreeWithAnOrderedMap) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<VarId> id(0, 30);
  std::uniform_int_distribution<int> len(3, 12);
  // A count read from untrusted input reserves a bounded amount.
  EXPECT_LT(HigherOrder::with_capacity(std::numeric_limits<std::size_t>::max()).nbytes(),
            std::size_t{1} << 27);
  // A capacity far below the number of keys makes the store grow many times while it is filled.
  HigherOrder h = HigherOrder::with_capacity(4);
  std::map<Ids, double> want;
  std::vector<Ids> order;
  for (int k = 0; k < 20000; ++k) {
    Ids ids(static_cast<std::size_t>(len(rng)));
    for (VarId& v : ids) v = id(rng);
    // Coefficients run through the whole numbers -3 to 3, so sums are exact and can be compared
    // with ==.
    const double c = k % 7 - 3.0;
    h.add(ids, c);
    std::ranges::sort(ids);
    // Must come before the map access below, which would create the key and hide that it is new.
    if (!want.contains(ids)) order.push_back(ids);
    want[ids] += c;
  }
  // Stops the test on a mismatch, since the loop below indexes order by the position in h.
  ASSERT_EQ(h.size(), want.size());
  std::size_t k = 0;
  for (const HigherOrder::Entry e : h.iter_contrib()) {
    ASSERT_TRUE(std::ranges::equal(e.ids, order[k]));
    EXPECT_EQ(e.bias, want[order[k]]);
    ++k;
  }
}

TEST(HigherOrder, DebugText) {
  HigherOrder h;
  h.add(Ids{3, 1, 2}, 1.5);
  h.add(Ids{2, 2, 2}, -1.0);
  EXPECT_EQ(h.debug(), "HigherOrder { entries: {\"1-2-3\": 1.5, \"2-2-2\": -1} }");
  EXPECT_EQ(h.debug(true),
            "HigherOrder {\n    entries: {\n        \"1-2-3\": 1.5,\n        \"2-2-2\": -1,\n    "
            "},\n}");
  EXPECT_EQ(HigherOrder().debug(), "HigherOrder { entries: {} }");
}

}  // namespace
}  // namespace zelkmodel::core
