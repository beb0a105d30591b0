/*
 * Checks the operations that change which rows a solution has: aggregate() joins equal rows and
 * sums their counts, filter_by_mask() selects rows, and merge_many() appends several solutions and
 * then aggregates. In each case the per-row lists must follow the surviving rows. Small tables are
 * compared with results worked out by hand, and large random ones with a plain reference that keys
 * rows by the text of their values. The duplicate finder is also run directly with weak hashes.
 * Refused operations must report their reason, and several tests check that the solution is left
 * unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>

#include "solution/duplicate_finder.hpp"
#include "zelkmodel/core/solution.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::core {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Copies the column's value range into a plain vector, so that it can be compared with a literal
// list.
std::vector<double> values_of(const Solution& s, std::string_view name) {
  const ColumnValues v = s.columns().at(std::string(name)).values();
  return {v.begin(), v.end()};
}

// Rows [0, 1], [0, 1], [1, 0], [0, 1] with distinct per-row data.
Solution four_rows() {
  Solution s;
  EXPECT_TRUE(s.add_binary("x", std::vector<double>{0, 0, 1, 0}));
  EXPECT_TRUE(s.add_binary("y", std::vector<double>{1, 1, 0, 1}));
  s.set_counts({2, 3, 4, 1}).value();
  s.set_raw_energies(std::vector<double>{10, 11, 12, 13});
  s.set_obj_values(std::vector<double>{1, 2, 3, 4});
  s.set_feasible(std::vector<bool>{true, false, false, true}).value();
  s.set_constraint_results("c", std::vector<bool>{false, true, true, true}).value();
  s.set_bound_results("x", std::vector<bool>{true, true, false, true}).value();
  return s;
}

TEST(SolutionAggregate, FirstOccurrenceSurvivesWithSummedCount) {
  Solution s = four_rows();
  ASSERT_TRUE(s.aggregate());
  EXPECT_EQ(values_of(s, "x"), (std::vector<double>{0, 1}));
  EXPECT_EQ(values_of(s, "y"), (std::vector<double>{1, 0}));
  // Rows 0, 1 and 3 are equal, so their counts 2 + 3 + 1 give 6; row 2 keeps its 4.
  EXPECT_EQ(s.counts(), (std::vector<std::uint64_t>{6, 4}));
  // Only counts are combined. The other lists keep the entries of the first occurrences, rows 0
  // and 2.
  EXPECT_EQ(*s.raw_energies(), (std::vector<double>{10, 12}));
  EXPECT_EQ(*s.obj_values(), (std::vector<double>{1, 3}));
  EXPECT_EQ(*s.feasible(), (std::vector<bool>{true, false}));
  EXPECT_EQ(s.constraints().at("c"), (std::vector<bool>{false, true}));
  EXPECT_EQ(s.variable_bounds().at("x"), (std::vector<bool>{true, false}));
}

TEST(SolutionAggregate, ZeroSignsDifferAndNaNsAreEqual) {
  Solution s;
  s.add_real("r", {0.0, -0.0, kNaN, -kNaN, 0.0}).value();
  // A constant column, so the rows differ only through r.
  s.add_real("q", {1, 1, 1, 1, 1}).value();
  s.set_counts({1, 1, 1, 1, 1}).value();
  ASSERT_TRUE(s.aggregate());
  const std::vector<double> r = values_of(s, "r");
  ASSERT_EQ(r.size(), 3u);
  // 0.0 == -0.0 holds, so comparing values would not show which zero is in which row; the sign bit
  // does.
  EXPECT_FALSE(std::signbit(r[0]));
  EXPECT_TRUE(std::signbit(r[1]));
  EXPECT_TRUE(std::isnan(r[2]));
  // 0.0 stands in rows 0 and 4, -0.0 in row 1 alone, and the two NaNs of opposite sign count as
  // one value.
  EXPECT_EQ(s.counts(), (std::vector<std::uint64_t>{2, 1, 2}));
}

TEST(SolutionAggregate, WithoutColumnsNothingChanges) {
  Solution s;
  // Two counts but no columns, so there are no rows to compare and the counts must not be joined.
  s.set_counts({1, 2}).value();
  ASSERT_TRUE(s.aggregate());
  EXPECT_EQ(s.counts(), (std::vector<std::uint64_t>{1, 2}));
}

TEST(SolutionAggregate, AgreesWithRowTextsOnManyRows) {
  // Enough distinct rows to grow the hash table several times, with -0, NaN and repeats.
  const double domain[] = {0.0, -0.0, 1.0, kNaN, 2.5};
  std::mt19937 gen(7);
  // The standard does not fix the sequence this distribution draws. That does no harm, because the
  // reference is computed from the same drawn data.
  std::uniform_int_distribution<int> pick(0, 4);
  // Six columns of five values allow 5^6 = 15,625 different rows, so at least 4,375 of the 20,000
  // are repeats.
  constexpr int kRows = 20000;
  constexpr int kCols = 6;
  Solution s;
  std::vector<std::vector<double>> cols(kCols);
  for (auto& c : cols) {
    for (int r = 0; r < kRows; ++r) c.push_back(domain[pick(gen)]);
  }
  for (int c = 0; c < kCols; ++c) s.add_real("c" + std::to_string(c), cols[c]).value();
  std::vector<std::uint64_t> counts;
  // Every row gets a different count, so a row added to the wrong group shows up in the sums.
  for (int r = 0; r < kRows; ++r) counts.push_back(static_cast<std::uint64_t>(r + 1));
  s.set_counts(std::move(counts)).value();

  // The rows keyed by their value texts, as the first occurrence order and summed counts.
  std::map<std::string, std::size_t> position;
  std::vector<std::string> order;
  std::vector<std::uint64_t> sums;
  for (int r = 0; r < kRows; ++r) {
    std::string key;
    for (int c = 0; c < kCols; ++c) {
      types::append_number(key, cols[c][r]);
      // The separator keeps neighbouring values apart; without it, 1 followed by 25 and 12
      // followed by 5 would give the same key.
      key += ',';
    }
    // A new key gets the index that the pushes below are about to fill. For a known key, emplace
    // changes nothing and returns the index of its first occurrence.
    auto [it, fresh] = position.emplace(key, order.size());
    if (fresh) {
      order.push_back(key);
      sums.push_back(0);
    }
    sums[it->second] += static_cast<std::uint64_t>(r + 1);
  }

  ASSERT_TRUE(s.aggregate());
  ASSERT_EQ(s.num_rows(), order.size());
  EXPECT_EQ(s.counts(), sums);
  for (std::size_t r = 0; r < order.size(); ++r) {
    std::string key;
    for (int c = 0; c < kCols; ++c) {
      types::append_number(key, s[r, static_cast<std::size_t>(c)]);
      key += ',';
    }
    // Compared as texts because a NaN would be unequal to itself as a number.
    ASSERT_EQ(key, order[r]) << "row " << r;
  }
}

// Rows keyed by the texts of their values, the order of first occurrences and their summed
// counts: what aggregation must give, computed from `s` before it aggregates.
void expect_aggregates_like_row_texts(Solution s) {
  // Taken by value, so the aggregation below works on this function's own copy. The reference has
  // to be complete before that call, which replaces both rows and counts.
  const std::size_t rows = s.num_rows();
  const std::size_t cols = s.num_columns();
  // Takes the solution as a parameter but fixes the number of columns, so the same function keys
  // the rows before and after aggregation.
  const auto key_of = [&](const Solution& t, std::size_t r) {
    std::string key;
    for (std::size_t c = 0; c < cols; ++c) {
      types::append_number(key, t[r, c]);
      key += ',';
    }
    return key;
  };
  std::map<std::string, std::size_t> position;
  std::vector<std::string> order;
  std::vector<std::uint64_t> sums;
  for (std::size_t r = 0; r < rows; ++r) {
    auto [it, fresh] = position.emplace(key_of(s, r), order.size());
    if (fresh) {
      order.push_back(it->first);
      sums.push_back(0);
    }
    sums[it->second] += s.counts()[r];
  }
  // A fatal assertion leaves only this function; the calling test goes on with its next case.
  ASSERT_TRUE(s.aggregate());
  ASSERT_EQ(s.num_rows(), order.size());
  EXPECT_EQ(s.counts(), sums);
  for (std::size_t r = 0; r < order.size(); ++r) ASSERT_EQ(key_of(s, r), order[r]) << "row " << r;
}

TEST(SolutionAggregate, AgreesWithRowTextsForEveryColumnKind) {
  // Byte columns fill whole and partial words of a packed row; the widest table has blocks
  // of few rows, so first occurrences and their repeats fall into different blocks.
  struct Case {
    const char* name;
    int binaries, spins, integers, reals, rows;
  };
  // Binary and spin columns are the byte columns, integers and reals the floats. Counted in
  // eight-byte words, 5 byte columns stay below one word, 17 fill two and leave one byte, and 390
  // fill 48 and leave six.
  const Case cases[] = {
      {"bytes only, one partial word", 3, 2, 0, 0, 500},
      {"bytes in whole and partial words, then floats", 13, 4, 2, 2, 3000},
      {"wide rows over many blocks", 300, 90, 1, 1, 2500},
      {"floats only", 0, 0, 2, 3, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Seeded anew for each case, so changing or adding a case does not alter the data of the
    // others.
    std::mt19937 gen(11);
    // Few distinct rows: draw a pool and repeat its rows.
    const auto pick = [&gen](int n) { return static_cast<int>(gen() % static_cast<unsigned>(n)); };
    // Each row refers to one entry of a pool of rows / 4 + 1. With 500 rows there are 126 entries,
    // so at least 374 rows repeat an earlier one.
    std::vector<int> pool_row(static_cast<std::size_t>(c.rows));
    for (int& p : pool_row) p = pick(c.rows / 4 + 1);
    Solution s;
    int k = 0;
    // Draws one value per pool entry and spreads the values over the rows through pool_row. All
    // columns share that mapping, so rows with the same pool index agree in every column, which is
    // what makes whole rows repeat.
    const auto column = [&](auto value_of) {
      std::vector<double> pool;
      // The bound is inclusive because pool_row holds indices from 0 to rows / 4; one entry fewer
      // would let the lookup below run past the end.
      for (int p = 0; p <= c.rows / 4; ++p) pool.push_back(value_of());
      std::vector<double> v;
      for (const int p : pool_row) v.push_back(pool[static_cast<std::size_t>(p)]);
      return v;
    };
    const double reals[] = {0.0, -0.0, kNaN, 2.5, -1e300};
    for (int j = 0; j < c.binaries; ++j) {
      ASSERT_TRUE(s.add_binary("b" + std::to_string(k++), column([&] { return pick(2) * 1.0; })));
    }
    for (int j = 0; j < c.spins; ++j) {
      ASSERT_TRUE(
          s.add_spin("s" + std::to_string(k++), column([&] { return pick(2) ? 1.0 : -1.0; })));
    }
    for (int j = 0; j < c.integers; ++j) {
      ASSERT_TRUE(s.add_integer("i" + std::to_string(k++), column([&] { return pick(5) - 2.0; })));
    }
    for (int j = 0; j < c.reals; ++j) {
      s.add_real("r" + std::to_string(k++), column([&] { return reals[pick(5)]; })).value();
    }
    std::vector<std::uint64_t> counts;
    // Counts run from 0 to 8. A row whose counts add up to 0 still has to remain, since the
    // reference keeps it as well.
    for (int r = 0; r < c.rows; ++r) counts.push_back(static_cast<std::uint64_t>(pick(9)));
    s.set_counts(std::move(counts)).value();
    expect_aggregates_like_row_texts(std::move(s));
  }
}

TEST(SolutionCounts, MustAddUpWithinSixtyFourBits) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    const char* name;
    std::vector<double> xs;
    std::vector<std::uint64_t> counts;
    bool fits;
  };
  // The limit applies to the total of all counts, whether or not rows will be joined: kMax + 1 is
  // refused for different rows, and also without columns. A total of exactly kMax passes, as in
  // (kMax - 2) + 2.
  const Case cases[] = {
      {"equal rows beyond the limit", {1, 1}, {kMax, 2}, false},
      {"different rows beyond the limit", {0, 1}, {kMax, 1}, false},
      {"exactly the limit", {1, 1}, {kMax - 2, 2}, true},
      {"no columns", {}, {kMax, kMax}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Solution s;
    if (!c.xs.empty()) {
      ASSERT_TRUE(s.add_binary("x", c.xs));
    }
    // Kept to show that a refused set_counts() leaves the solution as it was.
    const Solution before = s;
    const Status st = s.set_counts(c.counts);
    EXPECT_EQ(st.has_value(), c.fits);
    if (c.fits) {
      EXPECT_TRUE(s.aggregate());
      continue;
    }
    EXPECT_EQ(st.error().display(),
              "error during computation: the counts add up to more than 18446744073709551615");
    EXPECT_EQ(s, before);
  }
  // Merging refuses what would wrap, though every input fits.
  Solution a;
  ASSERT_TRUE(a.add_binary("x", std::vector<double>{1}));
  a.set_counts({kMax}).value();
  const Solution parts[] = {a, a};
  EXPECT_EQ(Solution::merge_many(parts).error().kind(), ErrorKind::Computation);
}

TEST(SolutionAggregate, HashCollisionsAreResolvedByTheValues) {
  // Weak hashes make most candidates wrong; the result must not change.
  const double domain[] = {0.0, -0.0, 1.0, kNaN};
  std::mt19937 gen(3);
  std::uniform_int_distribution<int> pick(0, 3);
  std::vector<std::vector<double>> cols(3);
  for (auto& c : cols) {
    for (int r = 0; r < 3000; ++r) c.push_back(domain[pick(gen)]);
  }
  internal::RowTable spans;
  spans.floats.assign(cols.begin(), cols.end());
  // The table is filled by hand here, so the row count must match the length of the columns.
  spans.rows = 3000;
  // Gives for each row the index of the first row equal to it. A row that maps to itself is
  // therefore a first occurrence, which the count at the end relies on.
  const std::vector<std::size_t> expected = internal::find_duplicates(spans);

  // A hasher covers the rows from begin up to but not including end and writes its results from
  // out[0]. With the same hash for every row, only comparing the values can tell rows apart.
  const internal::RowHasher constant = [](const internal::RowTable&, std::size_t begin,
                                          std::size_t end, std::uint64_t* out) {
    std::fill(out, out + (end - begin), 7);
  };
  const internal::RowHasher first_column_sign = [](const internal::RowTable& t, std::size_t begin,
                                                   std::size_t end, std::uint64_t* out) {
    // The column is indexed by the absolute row but the output relative to begin; mixing the two
    // would go wrong for every range that does not start at row 0.
    for (std::size_t r = begin; r < end; ++r) out[r - begin] = std::signbit(t.floats[0][r]) ? 1 : 2;
  };
  EXPECT_EQ(internal::find_duplicates_with(spans, constant), expected);
  EXPECT_EQ(internal::find_duplicates_with(spans, first_column_sign), expected);

  std::size_t firsts = 0;
  for (std::size_t r = 0; r < expected.size(); ++r) firsts += expected[r] == r ? 1 : 0;
  EXPECT_EQ(firsts, 64u);  // every combination of 4 values in 3 columns occurs
}

TEST(SolutionAggregate, ShortListsFailOnlyWhereARowMustGo) {
  // Rows [0], [1], [0]: row 2 must be removed.
  auto make = [] {
    Solution s;
    EXPECT_TRUE(s.add_binary("x", std::vector<double>{0, 1, 0}));
    s.set_counts({1, 1, 1}).value();
    return s;
  };
  Solution obj = make();
  // The setter accepts two entries for three rows. The lack matters only now, because row 2
  // repeats row 0 and has no objective value to remove.
  obj.set_obj_values(std::vector<double>{1, 2});
  const Solution before = obj;
  const Status st = obj.aggregate();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().display(),
            "error during computation: cannot remove row 2: obj_values has 2 entries");
  // The failed call must leave everything in place, including the counts it would have summed.
  EXPECT_EQ(obj, before);

  Solution uncounted = make();
  uncounted.set_counts({}).value();  // not given yet
  EXPECT_EQ(uncounted.aggregate().error().display(),
            "error during computation: cannot remove row 2: counts has 0 entries");

  // Rows [0], [0], [1]: only row 1 goes, which a two-entry list has; a longer list keeps
  // its entries beyond the rows.
  Solution fine;
  ASSERT_TRUE(fine.add_binary("x", std::vector<double>{0, 0, 1}));
  fine.set_counts({1, 1, 1}).value();
  fine.set_obj_values(std::vector<double>{1, 2});
  // Four entries for three rows: removing row 1 takes out the 2 and leaves 1, 3 and 4.
  fine.set_raw_energies(std::vector<double>{1, 2, 3, 4});
  ASSERT_TRUE(fine.aggregate());
  EXPECT_EQ(fine.counts(), (std::vector<std::uint64_t>{2, 1}));
  EXPECT_EQ(*fine.obj_values(), std::vector<double>{1});
  EXPECT_EQ(*fine.raw_energies(), (std::vector<double>{1, 3, 4}));
}

TEST(SolutionFilter, MaskSelectsRows) {
  const Solution s = four_rows();
  // Keeps rows 1 and 2 with their own counts 3 and 4. Nothing is added up, so the counts of the
  // dropped rows are lost.
  const Solution f = s.filter_by_mask({false, true, true, false}).value();
  EXPECT_EQ(values_of(f, "x"), (std::vector<double>{0, 1}));
  EXPECT_EQ(f.counts(), (std::vector<std::uint64_t>{3, 4}));
  EXPECT_EQ(*f.obj_values(), (std::vector<double>{2, 3}));
  EXPECT_EQ(f.constraints().at("c"), (std::vector<bool>{true, true}));

  const Solution none = s.filter_by_mask({false, false, false, false}).value();
  // With no row selected, the columns stay by name and a list that was present stays present but
  // empty.
  EXPECT_EQ(none.variable_names(), s.variable_names());
  EXPECT_EQ(none.num_rows(), 0u);
  EXPECT_TRUE(none.counts().empty());
  ASSERT_TRUE(none.raw_energies());
  EXPECT_TRUE(none.raw_energies()->empty());

  // Four rows need exactly four mask entries; one is too few and five are too many.
  for (const std::vector<bool>& bad : {std::vector<bool>{true}, std::vector<bool>(5, true)}) {
    EXPECT_EQ(s.filter_by_mask(bad).error().display(),
              "error during computation: The mask's length does not match the number of samples");
  }

  Solution bare;
  bare.set_counts({1, 2}).value();
  // Without columns the solution has no rows despite its two counts, so only an empty mask fits,
  // and the result then has no counts either.
  EXPECT_FALSE(bare.filter_by_mask({true}));
  EXPECT_TRUE(bare.filter_by_mask({}).value().counts().empty());
}

Solution timed(std::int64_t start, std::int64_t end, std::optional<double> qpu) {
  // Has no columns, so merges of these solutions show the handling of timing and optional lists
  // alone.
  Solution s;
  s.set_timing(
      Timing{TimePoint(std::chrono::seconds(start)), TimePoint(std::chrono::seconds(end)), qpu});
  return s;
}

TEST(SolutionMerge, EmptyListAndSingleSolution) {
  EXPECT_EQ(Solution::merge_many({}).value(), Solution::empty());
  const std::vector<Solution> one = {four_rows()};
  Solution expected = four_rows();
  // Merging a single solution is not a plain copy: its equal rows are joined too, so the expected
  // value must be aggregated first.
  ASSERT_TRUE(expected.aggregate());
  EXPECT_EQ(Solution::merge_many(one).value(), expected);
}

TEST(SolutionMerge, RowsAppendByColumnNameAndAggregate) {
  Solution a;
  ASSERT_TRUE(a.add_binary("x", std::vector<double>{0, 1}));
  ASSERT_TRUE(a.add_spin("s", std::vector<double>{1, 1}));
  a.set_counts({1, 2}).value();
  a.set_obj_values(std::vector<double>{5, 6});
  a.set_feasible(std::vector<bool>{true, true}).value();
  Solution b;
  // The columns are added in the opposite order to a, so appending by position would put spin
  // values into x.
  ASSERT_TRUE(b.add_spin("s", std::vector<double>{-1, 1}));
  ASSERT_TRUE(b.add_binary("x", std::vector<double>{0, 0}));
  b.set_counts({4, 8}).value();
  b.set_obj_values(std::vector<double>{7, 8});  // b has no feasibility

  const std::vector<Solution> both = {a, b};
  const Solution m = Solution::merge_many(both).value();
  EXPECT_EQ(m.variable_names(), (std::vector<std::string>{"x", "s"}));
  EXPECT_EQ(values_of(m, "x"), (std::vector<double>{0, 1, 0}));
  EXPECT_EQ(values_of(m, "s"), (std::vector<double>{1, 1, -1}));
  // In the order x, s the appended rows are [0, 1], [1, 1], [0, -1], [0, 1]. The last repeats the
  // first, giving 1 + 8 = 9, and its objective value 8 goes with it.
  EXPECT_EQ(m.counts(), (std::vector<std::uint64_t>{9, 2, 4}));  // [0, 1] occurs in both
  EXPECT_EQ(*m.obj_values(), (std::vector<double>{5, 6, 7}));
  EXPECT_FALSE(m.feasible());
}

TEST(SolutionMerge, OptionalListsAndTimingSurviveOnlyWhenEveryoneHasThem) {
  Solution a = timed(10, 20, 2.0);
  // The list is empty because there are no rows; what counts for the merge is that it is present.
  a.set_raw_energies(std::vector<double>{});
  Solution b = timed(5, 15, std::nullopt);
  Solution c = timed(12, 30, 1.0);
  c.set_raw_energies(std::vector<double>{});

  const std::vector<Solution> ab = {a, b};
  const Solution m = Solution::merge_many(ab).value();
  EXPECT_FALSE(m.raw_energies());  // b has none
  // The merged span runs from the earliest start to the latest end, here 5 to 20.
  EXPECT_EQ(m.timing()->start, TimePoint(std::chrono::seconds(5)));
  EXPECT_EQ(m.timing()->end, TimePoint(std::chrono::seconds(20)));
  // Only a has a value, and it is kept as it is. An absent value adds nothing and does not drop
  // the sum, unlike a missing list or a missing timing.
  EXPECT_EQ(m.timing()->qpu, 2.0);

  const std::vector<Solution> ac = {a, c};
  EXPECT_EQ(Solution::merge_many(ac).value().timing()->qpu, 3.0);
  const std::vector<Solution> ba = {b, a};
  EXPECT_FALSE(Solution::merge_many(ba).value().raw_energies());  // only the later one has them

  const std::vector<Solution> untimed = {a, Solution::empty()};
  EXPECT_FALSE(Solution::merge_many(untimed).value().timing());
}

TEST(SolutionMerge, RefusesWhatCannotBeAligned) {
  Solution a;
  ASSERT_TRUE(a.add_binary("x", std::vector<double>{0}));
  a.set_counts({1}).value();
  Solution maximize = a;
  maximize.set_sense(Sense::Maximize);
  Solution spin;
  ASSERT_TRUE(spin.add_spin("x", std::vector<double>{1}));
  spin.set_counts({1}).value();
  Solution extra = a;
  extra.add_real("y", {0}).value();
  Solution ragged = a;
  ragged.set_obj_values(std::vector<double>{});

  struct Case {
    std::vector<Solution> inputs;
    const char* message;
  };
  // The differing sense comes third, so comparing only the first two inputs would miss it. An
  // extra column is refused on either side. The short objective list is refused even though a has
  // none, so its length matters before absence could drop it.
  const Case cases[] = {
      {{a, a, maximize},
       "the operation 'solutions with different sense cannot be merged.' is not supported"},
      {{a, spin}, "invalid data type: spin"},
      {{a, extra},
       "the operation 'solutions with different columns cannot be merged.' is not supported"},
      {{extra, a},
       "the operation 'solutions with different columns cannot be merged.' is not supported"},
      {{a, ragged}, "error during computation: cannot merge: obj_values has 0 entries for 1 rows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Result<Solution> m = Solution::merge_many(c.inputs);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().display(), c.message);
  }
}

TEST(SolutionMerge, ResultMapsAppendByNameOrDropTogether) {
  Solution a;
  ASSERT_TRUE(a.add_binary("x", std::vector<double>{0}));
  a.set_counts({1}).value();
  a.set_constraint_results("c1", std::vector<bool>{true}).value();
  a.set_constraint_results("c2", std::vector<bool>{false}).value();
  Solution b;
  // A different value from a's, so both rows survive the aggregation and each result list keeps
  // two entries.
  ASSERT_TRUE(b.add_binary("x", std::vector<double>{1}));
  b.set_counts({1}).value();
  // Set in the opposite order to a, so the results have to be matched by name: c1 becomes true,
  // false and c2 becomes false, true.
  b.set_constraint_results("c2", std::vector<bool>{true}).value();
  b.set_constraint_results("c1", std::vector<bool>{false}).value();

  const std::vector<Solution> ab = {a, b};
  const Solution m = Solution::merge_many(ab).value();
  EXPECT_EQ(m.constraints().at("c1"), (std::vector<bool>{true, false}));
  EXPECT_EQ(m.constraints().at("c2"), (std::vector<bool>{false, true}));

  Solution plain = b;
  // One input without any constraint results empties the merged map and is not an error.
  plain.set_constraints({}).value();
  const std::vector<Solution> with_plain = {a, plain};
  EXPECT_TRUE(Solution::merge_many(with_plain).value().constraints().empty());

  Solution other = b;
  // Both maps have entries but the names differ, c2 against c3. Unlike an empty map, this makes
  // the merge fail.
  other.set_constraints({{"c1", {true}}, {"c3", {true}}}).value();
  const std::vector<Solution> mismatched = {a, other};
  EXPECT_EQ(Solution::merge_many(mismatched).error().kind(), ErrorKind::UnsupportedOperation);
}

}  // namespace
}  // namespace zelkmodel::core
