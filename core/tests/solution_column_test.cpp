/*
 * Checks how a Solution and its Columns convert, store, refuse and drop values. Most tests build a
 * small Solution through the adders, make one change, then read names, kinds, values and lists
 * back. The adders truncate and range-check floats for the column's kind, while Column::push
 * compares kinds only, so the two routes are tested apart. Refused changes are compared with the
 * state before them, since a mutator must leave the solution as it was. The later tests cover byte
 * storage and removal of many columns against removal one at a time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "solution/element_conversion.hpp"
#include "zelkmodel/core/solution.hpp"
#include "zelkmodel/core/var_ref.hpp"
#include "zelkmodel/error/internal_fault.hpp"

namespace zelkmodel::core {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Copies the values into a vector of its own, so the result can be compared with == and stays as
// it was when the solution changes afterwards. A NaN in it would make such a comparison fail.
std::vector<double> values_of(const Solution& s, std::string_view name) {
  const ColumnValues v = s.columns().at(std::string(name)).values();
  return {v.begin(), v.end()};
}

// Each case adds over an existing Real column 'x' holding 7.0. Success must therefore replace both
// kind and values, and a refusal must leave both alone.
TEST(SolutionColumns, ValidatingAddersTruncateOrRefuse) {
  struct Case {
    Vtype vtype;
    std::vector<double> values;
    std::optional<std::vector<double>> stored;  // nullopt: refused
  };
  // Truncation toward zero comes before the range test. Binary takes 1.7 as 1 and -0.5 as 0, but
  // Spin refuses 0.99 because it becomes 0. For Integer, -2^63 is exactly the lowest int64 and is
  // stored, while 9.3e18 lies above 2^63 (about 9.22e18) and is refused.
  const Case cases[] = {
      {Vtype::Binary, {0.0, 1.0, 1.7, -0.5}, {{0, 1, 1, 0}}},
      {Vtype::Binary, {0.0, 2.0}, std::nullopt},
      {Vtype::Binary, {kNaN}, std::nullopt},
      {Vtype::Binary, {-1.0}, std::nullopt},
      {Vtype::Spin, {1.5, -1.0, -1.9}, {{1, -1, -1}}},
      {Vtype::Spin, {0.0}, std::nullopt},
      {Vtype::Spin, {0.99}, std::nullopt},
      {Vtype::Spin, {-2.0}, std::nullopt},
      {Vtype::Integer, {2.9, -2.9, -0.5}, {{2, -2, 0}}},
      {Vtype::Integer, {-9223372036854775808.0}, {{-9223372036854775808.0}}},
      {Vtype::Integer, {9.3e18}, std::nullopt},
      {Vtype::Integer, {-kInf}, std::nullopt},
      {Vtype::Integer, {kNaN}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << types::text(c.vtype) << " " << testing::PrintToString(c.values));
    Solution s;
    s.add_real("x", {7.0}).value();
    const Status st = s.add_col("x", c.vtype, c.values);
    // An accepted case lists what must be stored, already truncated; nullopt selects the refusal
    // checks below.
    if (c.stored) {
      ASSERT_TRUE(st);
      const std::vector<double> got = values_of(s, "x");
      ASSERT_EQ(got, *c.stored);
      // Truncating -0.5 as a double yields -0.0, and the vector comparison above can't tell that
      // from 0.0, so the sign bit is tested on its own.
      for (const double v : got) EXPECT_FALSE(std::signbit(v) && v == 0.0);  // never -0
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().display(), "sample contains incompatible variable assignments");
      EXPECT_EQ(values_of(s, "x"), std::vector<double>{7.0});  // the old column stays
      EXPECT_EQ(s.columns().at("x").kind(), ColKind::Real);
    }
  }
}

// A Real column has no range rule, so NaN, both infinities and the sign of zero come back as
// given. Adding an InvertedBinary column reports success yet creates no column.
TEST(SolutionColumns, RealStoresEverythingAndTwinsStoreNothing) {
  Solution s;
  s.add_real("r", {kNaN, kInf, -kInf, -0.0}).value();
  const std::vector<double> got = values_of(s, "r");
  // NaN is unequal to itself and -0.0 equals 0.0, so these two entries need isnan and signbit
  // instead of ==.
  EXPECT_TRUE(std::isnan(got[0]));
  EXPECT_EQ(got[1], kInf);
  EXPECT_EQ(got[2], -kInf);
  EXPECT_TRUE(std::signbit(got[3]));

  // The single value 5.0 is neither a binary value nor as long as the four rows of 'r', and the
  // call still succeeds because nothing is stored.
  EXPECT_TRUE(s.add_col("~x", Vtype::InvertedBinary, std::vector<double>{5.0}));
  EXPECT_EQ(s.variable_names(), std::vector<std::string>{"r"});
}

TEST(SolutionColumns, ReplacingKeepsPositionAndRemovingKeepsOrder) {
  Solution s;
  ASSERT_TRUE(s.add_binary("a", std::vector<double>{1}));
  ASSERT_TRUE(s.add_spin("b", std::vector<double>{1}));
  ASSERT_TRUE(s.add_integer("c", std::vector<double>{1}));
  // 'a' exists already, so this swaps its column in place: the kind turns from Binary to Real, and
  // the name stays first instead of moving behind 'c'.
  s.add_real("a", {2.5}).value();
  EXPECT_EQ(s.variable_names(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(s.columns().at("a").kind(), ColKind::Real);

  // The bound results are kept under the variable's name, apart from the columns. Removing column
  // 'b' hands the column back but leaves this entry behind.
  s.set_bound_results("b", std::vector<bool>{true}).value();
  const std::optional<Column> b = s.remove_col("b");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->kind(), ColKind::Spin);
  EXPECT_EQ(s.variable_names(), (std::vector<std::string>{"a", "c"}));
  EXPECT_TRUE(s.variable_bounds().contains("b"));
  EXPECT_FALSE(s.remove_col("zz"));

  // The result has one slot per requested name, in request order. The first 'c' takes the column
  // out, so the second 'c' finds nothing and its slot is empty, like that of the unknown name.
  const std::vector<std::string> names = {"c", "nope", "c"};
  const std::vector<std::optional<Column>> removed = s.remove_cols(names);
  ASSERT_EQ(removed.size(), 3u);
  EXPECT_TRUE(removed[0]);
  EXPECT_FALSE(removed[1]);
  EXPECT_FALSE(removed[2]);
  EXPECT_EQ(s.variable_names(), std::vector<std::string>{"a"});
}

// Every mutator keeps each column and per-row list at the rows, or changes nothing.
TEST(SolutionShape, MutatorsRefuseWhatDoesNotFitTheRows) {
  // Builds a solution of two rows with counts, feasibility and one constraint result all set, so
  // each of these lists can clash with a change of another length.
  const auto two_rows = [] {
    Solution s;
    s.add_binary("x", std::vector<double>{0, 1}).value();
    s.set_counts({1, 1}).value();
    s.set_feasible(std::vector<bool>{true, false}).value();
    s.set_constraint_results("c", {true, true}).value();
    return s;
  };
  struct Case {
    const char* what;
    std::function<Status(Solution&)> change;
    const char* error;  // nullptr: accepted
  };
  // The expected number is the row count after the change: 2 for setters, 3 for push, which would
  // add a row. An empty counts list means none are set and is accepted, but an empty feasibility
  // vector is a list of length 0 and is refused. In the result map 'x' fits and 'y' does not, and
  // the whole map is turned down. A push carries no feasibility value, so it fails while that list
  // is set.
  const Case cases[] = {
      {"a shorter column", [](Solution& s) { return s.add_real("y", {1}); },
       "expected 2 values for 'y', is 1"},
      {"an empty column", [](Solution& s) { return s.add_empty_spin("y"); },
       "expected 2 values for 'y', is 0"},
      {"replacing the only column by a longer one",
       [](Solution& s) { return s.add_real("x", {1, 2, 3}); }, "expected 2 values for 'x', is 3"},
      {"a column of the rows", [](Solution& s) { return s.add_real("y", {1, 2}); }, nullptr},
      {"counts", [](Solution& s) { return s.set_counts({1}); },
       "expected 2 values for counts, is 1"},
      {"no counts yet", [](Solution& s) { return s.set_counts({}); }, nullptr},
      {"feasibility", [](Solution& s) { return s.set_feasible(std::vector<bool>{}); },
       "expected 2 values for feasible, is 0"},
      {"constraint results",
       [](Solution& s) { return s.set_constraint_results("d", {true, false, true}); },
       "expected 2 values for constraint 'd', is 3"},
      {"a result map",
       [](Solution& s) { return s.set_variable_bounds({{"x", {true, true}}, {"y", {true}}}); },
       "expected 2 values for the bounds of 'y', is 1"},
      {"a row without every column",
       [](Solution& s) { return s.push({{"y", Assignment::real(1)}}, 1, std::nullopt); },
       "expected 3 values for 'x', is 2"},
      {"a row beside feasibility",
       [](Solution& s) { return s.push({{"x", Assignment::binary(1)}}, 1, std::nullopt); },
       "expected 3 values for feasible, is 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh solution per case keeps an accepted change from altering the rows the next case
    // starts from.
    Solution s = two_rows();
    // The copy covers the whole solution, so the comparison at the end also catches a change to a
    // list the case doesn't name.
    const Solution before = s;
    const Status st = c.change(s);
    if (c.error == nullptr) {
      EXPECT_TRUE(st);
      continue;
    }
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().kind(), ErrorKind::SampleIncorrectLength);
    EXPECT_EQ(st.error().message(), c.error);
    EXPECT_EQ(s, before);
  }
}

// The refusal is words around the name: the name is quoted, and the words after it stay.
TEST(SolutionShape, RefusalQuotesALongNameWithinItsWords) {
  Solution s;
  s.add_binary("x", std::vector<double>{0, 1}).value();
  // The name has 300 bytes: the first 200 are kept and the message counts the other 100 as cut.
  // The closing quote and the lengths after it must still appear.
  const Status st = s.set_constraint_results(std::string(300, 'd'), {true});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "expected 2 values for constraint '" + std::string(200, 'd') +
                                      "... (100 more bytes cut)', is 1");
}

// Removing the last column brings the row count to 0 but leaves the lists in place. They then
// decide how long the next first column may be.
TEST(SolutionShape, WithoutColumnsTheListsStayAndTheFirstColumnMustFitThem) {
  Solution s;
  s.add_binary("x", std::vector<double>{0, 1}).value();
  s.set_counts({2, 3}).value();
  // Objective values aren't tied to the rows: three are accepted beside two rows, and they don't
  // block the two-row column added at the end.
  s.set_obj_values(std::vector<double>{1, 2, 3});  // any length
  s.set_bound_results("x", {true, true}).value();
  (void)s.remove_col("x");
  EXPECT_EQ(s.num_rows(), 0u);
  EXPECT_EQ(s.counts(), (std::vector<std::uint64_t>{2, 3}));
  s.set_feasible(std::vector<bool>{true}).value();  // no rows to fit
  // Counts still hold two entries, so three values are refused in the name of 'y'. Two values
  // match the counts but not the single feasibility entry, so the second message names feasible
  // instead. Clearing feasibility lets the same column in.
  EXPECT_EQ(s.add_real("y", {1, 2, 3}).error().message(), "expected 2 values for 'y', is 3");
  EXPECT_EQ(s.add_real("y", {1, 2}).error().message(), "expected 2 values for feasible, is 1");
  s.set_feasible(std::nullopt).value();
  ASSERT_TRUE(s.add_real("y", {1, 2}));
  EXPECT_EQ(s.num_rows(), 2u);
}

TEST(SolutionColumns, StoredFloatsReadAsElementsSaturating) {
  using internal::to_element;
  // A plain cast of a float outside the integer's range is undefined behaviour in C++, so the
  // conversion has to clamp first. 2^63 is one above the largest int64 and reads as that largest
  // value, 300.0 reads as 255 in a uint8, and NaN reads as 0.
  EXPECT_EQ(to_element<std::int64_t>(1e19), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(to_element<std::int64_t>(9223372036854775808.0),
            std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(to_element<std::int64_t>(-1e19), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(to_element<std::int64_t>(-2.9), -2);
  EXPECT_EQ(to_element<std::int64_t>(kNaN), 0);
  EXPECT_EQ(to_element<std::uint8_t>(kNaN), 0);
  EXPECT_EQ(to_element<std::uint8_t>(300.0), 255);
  EXPECT_EQ(to_element<std::uint8_t>(-5.0), 0);
  EXPECT_EQ(to_element<std::int8_t>(-300.0), -128);
  EXPECT_EQ(to_element<std::int8_t>(1.9), 1);
}

// Integer values are read as doubles, which are 1024 apart just below 2^63. The largest int64
// minus 100 is 2^63 - 101, nearer to 2^63 than to the double below it, so it is rounded up.
// Reading it back as an integer clamps to the largest int64, 100 more than was pushed.
TEST(SolutionColumns, IntegersFromTwoPow63Minus512ReadBackSaturated) {
  Column c(ColKind::Integer);
  ASSERT_TRUE(c.push(Assignment::integer(std::numeric_limits<std::int64_t>::max() - 100)));
  EXPECT_EQ(c.values()[0], 9223372036854775808.0);
  EXPECT_EQ(c.as_assignment(0), Assignment::integer(std::numeric_limits<std::int64_t>::max()));
  EXPECT_EQ(c.element<std::int64_t>()->data(),
            std::vector<std::int64_t>{std::numeric_limits<std::int64_t>::max()});
  // Asking an Integer column for elements of another type gives a null pointer, not a conversion,
  // so callers must check the pointer before using it.
  EXPECT_EQ(c.element<double>(), nullptr);
}

TEST(SolutionColumns, PushChecksTheKindOnly) {
  Column binary(ColKind::Binary);
  // Range checks belong to the adders: add_binary would refuse 7, but push stores it. Code that
  // pushes must hold values the kind allows.
  ASSERT_TRUE(binary.push(Assignment::binary(7)));  // no range test
  const Status st = binary.push(Assignment::real(1.0));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().display(), "invalid data type: real");
  // The refused push must leave the size at 1, with the earlier 7 still in place.
  EXPECT_EQ(binary.size(), 1u);
  EXPECT_EQ(binary.element<std::uint8_t>()->data(), std::vector<std::uint8_t>{7});

  Column real(ColKind::Real);
  EXPECT_TRUE(real.push(Assignment::real(1.5)));
  // message() carries just the offending kind; display() puts the words 'invalid data type' before
  // it, as above.
  EXPECT_EQ(real.push(Assignment::spin(-1)).error().message(), "spin");
  EXPECT_EQ(Column::with(Assignment::spin(-1)).kind(), ColKind::Spin);
}

TEST(SolutionColumns, RowOperationsOfAColumn) {
  Solution s;
  ASSERT_TRUE(s.add_integer("i", std::vector<double>{1, 2, 3}));
  const Column& c = s.columns().at("i");
  // The mask has two entries for three rows. Row 0 is kept, row 1 is masked out, and row 2, which
  // has no mask entry, is left out too.
  EXPECT_EQ(c.filter_by_mask({true, false}).values().size(), 1u);
  EXPECT_EQ(c.filter_by_mask({true, false}).values()[0], 1.0);
  EXPECT_EQ(c.extract(2), Column::with(Assignment::integer(3)));
  EXPECT_EQ(c.as_assignments(),
            (std::vector<Assignment>{Assignment::integer(1), Assignment::integer(2),
                                     Assignment::integer(3)}));
  // The removal works on a copy, since c refers to the column inside the solution and the checks
  // below still need its three rows.
  Column copy = c;
  copy.remove(0);
  EXPECT_EQ(copy.values()[0], 2.0);
  // The copy has two rows left, so index 2 is one past its end, as index 3 is for c. Both raise
  // InternalFault instead of returning an error status.
  EXPECT_THROW(copy.remove(2), error::InternalFault);
  EXPECT_THROW((void)c.as_assignment(3), error::InternalFault);
  EXPECT_THROW((void)c.extract(3), error::InternalFault);
}

// A row touches several columns, the counts and perhaps the raw energies. All parts must be found
// acceptable before one is changed, or the lengths would drift apart.
TEST(SolutionColumns, PushIsAllOrNothing) {
  Solution s;
  ASSERT_TRUE(s.add_binary("x", std::vector<double>{1}));
  s.set_counts({1}).value();
  SampleRow row;
  // 'y' would be acceptable by kind, yet it must not appear as a new column once 'x' is refused.
  row.emplace("y", Assignment::real(0.5));
  row.emplace("x", Assignment::spin(1));  // wrong kind for x
  const Status st = s.push(row, 4, 2.0);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().display(), "invalid data type: spin");
  EXPECT_EQ(s.counts(), std::vector<std::uint64_t>{1});
  EXPECT_EQ(s.variable_names(), std::vector<std::string>{"x"});

  SampleRow good;
  good.emplace("y", Assignment::real(0.5));
  good.emplace("x", Assignment::binary(0));
  // A new name beside rows would start a column shorter than the others.
  EXPECT_EQ(s.push(good, 4, 2.0).error().message(), "expected 2 values for 'y', is 1");
  good.erase("y");
  ASSERT_TRUE(s.push(good, 4, 2.0));  // no raw energies present: the energy is dropped
  EXPECT_EQ(s.counts(), (std::vector<std::uint64_t>{1, 4}));
  EXPECT_FALSE(s.raw_energies());
  EXPECT_EQ(s.variable_names(), std::vector<std::string>{"x"});
  EXPECT_EQ(values_of(s, "x"), (std::vector<double>{1, 0}));
  // The counts already add up to 1 + 4 = 5, so a further 2^64 - 1 would carry their total past
  // what a uint64 holds. The refusal is a Computation error.
  EXPECT_EQ(s.push(good, std::numeric_limits<std::uint64_t>::max(), std::nullopt).error().kind(),
            ErrorKind::Computation);

  // An empty list that is present differs from no list: a pushed energy is now appended. The next
  // push has none and appends nothing, so one energy stands beside four rows.
  s.set_raw_energies(std::vector<double>{});
  ASSERT_TRUE(s.push(good, 1, 3.0));
  ASSERT_TRUE(s.push(good, 1, std::nullopt));
  EXPECT_EQ(*s.raw_energies(), std::vector<double>{3.0});
}

// Columns follow the order of insertion into the environment, take their kind from the variable's
// type and start without rows. The inverted twin of 'b' gets no column.
TEST(SolutionColumns, CreationFromAnEnvironment) {
  ArcEnv env;
  const VarRef b = env.insert("b", Vtype::Binary, std::nullopt).value();
  ASSERT_TRUE(env.insert_inverted(b));
  ASSERT_TRUE(env.insert("s", Vtype::Spin, std::nullopt));
  ASSERT_TRUE(env.insert("i", Vtype::Integer, std::nullopt));
  ASSERT_TRUE(env.insert("r", Vtype::Real, std::nullopt));
  const Solution s = Solution::from_env(env).value();
  EXPECT_EQ(s.variable_names(), (std::vector<std::string>{"b", "s", "i", "r"}));
  EXPECT_EQ(s.columns().at("s").kind(), ColKind::Spin);
  EXPECT_EQ(s.columns().at("i").kind(), ColKind::Integer);
  EXPECT_EQ(s.num_rows(), 0u);
  EXPECT_EQ(s.sense(), Sense::Minimize);

  Solution max = Solution::with_sense(Sense::Maximize);
  EXPECT_EQ(max.sense(), Sense::Maximize);
  // The sense is part of equality, so only after switching back to Minimize does this solution
  // equal the empty one.
  max.set_sense(Sense::Minimize);
  EXPECT_EQ(max, Solution::empty());
}

}  // namespace
}  // namespace zelkmodel::core

namespace zelkmodel::core {
namespace {

// Binary and Spin columns take a byte per row and read back as the floats they were given;
// every value a push can store survives the byte.
TEST(SolutionColumns, ByteColumnsKeepEveryValueOfTheirKind) {
  Column binary(ColKind::Binary);
  Column spin(ColKind::Spin);
  // Runs through all 256 bit patterns of a byte: 0 to 255 for Binary, -128 to 127 for Spin. Most
  // of these the adders would refuse, but push accepts them.
  for (int v = 0; v < 256; ++v) {
    ASSERT_TRUE(binary.push(Assignment::binary(static_cast<std::uint8_t>(v))));
    ASSERT_TRUE(spin.push(Assignment::spin(static_cast<std::int8_t>(v - 128))));
  }
  EXPECT_EQ(binary.nbytes(), 256u);
  EXPECT_EQ(spin.nbytes(), 256u);
  // read writes into memory the caller provides, so the buffer is sized for the 256 rows
  // beforehand.
  std::vector<double> read(256);
  binary.read(0, 256, read.data());
  for (int v = 0; v < 256; ++v) {
    SCOPED_TRACE(v);
    EXPECT_EQ(binary.values()[static_cast<std::size_t>(v)], v);
    EXPECT_EQ(read[static_cast<std::size_t>(v)], v);
    EXPECT_EQ(spin.values()[static_cast<std::size_t>(v)], v - 128);
    EXPECT_EQ(spin.as_assignment(static_cast<std::size_t>(v)),
              Assignment::spin(static_cast<std::int8_t>(v - 128)));
  }
  Solution s;
  ASSERT_TRUE(s.add_binary("b", std::vector<double>{0.0, 1.9, -0.5}));
  ASSERT_TRUE(s.add_spin("s", std::vector<double>{-1.5, 1.0, 1.2}));
  ASSERT_TRUE(s.add_integer("i", std::vector<double>{2.9, -2.9, 0.0}));
  EXPECT_EQ(s.columns().at("b").nbytes(), 3u);
  EXPECT_EQ(s.columns().at("s").nbytes(), 3u);
  // Integers take eight bytes a row, 3 x 8 = 24, where the two byte kinds need 3.
  EXPECT_EQ(s.columns().at("i").nbytes(), 24u);
  EXPECT_EQ(values_of(s, "s"), (std::vector<double>{-1, 1, 1}));
}

}  // namespace
}  // namespace zelkmodel::core

namespace zelkmodel::core {
namespace {

TEST(SolutionColumns, RemovingManyColumnsAtOnceIsRemovingEachInTurn) {
  std::mt19937 gen(5);
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(trial);
    Solution s;
    // Zero to 39 columns are made, but the names below run from c0 to c44. Unknown names, repeats
    // and empty requests therefore all occur.
    const std::size_t n = gen() % 40;
    for (std::size_t i = 0; i < n; ++i) {
      // Each column holds its own index as its value, so a column returned in the wrong slot shows
      // up in the comparison.
      ASSERT_TRUE(s.add_integer("c" + std::to_string(i), std::vector<double>{double(i)}));
    }
    std::vector<std::string> names;
    // gen() % 50 is drawn once, as the starting value of the countdown, not on each pass.
    for (std::size_t k = gen() % 50; k > 0; --k) names.push_back("c" + std::to_string(gen() % 45));
    // The copy must be taken before s loses its columns, as both ways of removing have to start
    // from the same state.
    Solution one_by_one = s;
    std::vector<std::optional<Column>> want;
    for (const std::string& name : names) want.push_back(one_by_one.remove_col(name));
    EXPECT_EQ(s.remove_cols(names), want);
    EXPECT_EQ(s.variable_names(), one_by_one.variable_names());
  }
}

}  // namespace
}  // namespace zelkmodel::core
