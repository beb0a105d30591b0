// The bulk constructors against a reference that pushes one value at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "zelkmodel/core/solution.hpp"
#include "zelkmodel/core/var_ref.hpp"

namespace zelkmodel::core {
namespace {

using Spec = Solution::ColumnSpec;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- the reference: one value at a time ---------------------------------------------------

// The assignment a column of `kind` takes for `x`, by the rules written out per kind.
std::optional<Assignment> assignment_of(ColKind kind, double x) {
  switch (kind) {
    case ColKind::Binary:
      // Written as a negated range test so that NaN, for which both comparisons are false, is
      // refused. The range also keeps the cast to uint8 defined.
      if (!(x > -1 && x < 256)) return std::nullopt;
      // 1.75 truncates to 1 and is taken, 2.0 is not. -0.5 gives -0.0, which equals 0 and is
      // stored as plain 0.
      if (const double t = std::trunc(x); t == 0 || t == 1) {
        return Assignment::binary(static_cast<std::uint8_t>(t));
      }
      return std::nullopt;
    case ColKind::Spin:
      // The open bounds admit just the values whose truncation fits an int8. Of those, only -1 and
      // 1 pass below: 0.5 becomes 0 and is refused.
      if (!(x > -129 && x < 128)) return std::nullopt;
      if (const double t = std::trunc(x); t == -1 || t == 1) {
        return Assignment::spin(static_cast<std::int8_t>(t));
      }
      return std::nullopt;
    case ColKind::Integer:
      // The lower bound is included and the upper is not, because -2^63 is an int64 and 2^63 is
      // one too large. NaN fails this test as well. The cast then drops the fraction, so 2.5 gives
      // 2.
      if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return std::nullopt;
      return Assignment::integer(static_cast<std::int64_t>(x));
    case ColKind::Real:
      break;
  }
  return Assignment::real(x);
}

// The conversion has to come first, since Column::push compares kinds but not ranges. A value the
// kind refuses becomes SampleIncompatibleVtype here.
Status push(Column& column, double x) {
  const std::optional<Assignment> a = assignment_of(column.kind(), x);
  if (!a) return fail(ErrorKind::SampleIncompatibleVtype);
  return column.push(*a);
}

// The columns are pushed to one by one, so they are kept apart from a solution until full.
Result<Solution> check_full(const ColumnMap& columns, std::size_t rows) {
  // The first column of the wrong size, in column order, is the one reported. A column no table
  // name filled has size 0, and one named twice has double the rows, so 130 rows give 260.
  for (const auto& [name, column] : columns) {
    if (column.size() != rows) {
      return fail(ErrorKind::SampleIncorrectLength,
                  "expected a value of '" + name + "' in each of the " + std::to_string(rows) +
                      " samples, found " + std::to_string(column.size()));
    }
  }
  Solution s;
  // The sizes agree by now, so adding the columns one after another can't meet a length mismatch.
  for (const auto& [name, column] : columns) s.add_col(name, column).value();
  return s;
}

// The columns are inserted in the order of the specs, which fixes the column order of the finished
// solution.
ColumnMap empty_columns(std::span<const Spec> specs) {
  ColumnMap columns;
  for (const Spec& spec : specs) columns.emplace(spec.name, Column(spec.kind));
  return columns;
}

// Goes through the table column by column, not row by row. This decides which error comes first
// when several values are bad, and expect_same compares the error texts.
Result<Solution> rows_reference(std::span<const Spec> specs, std::span<const std::string> names,
                                const FloatTable& t) {
  ColumnMap columns = empty_columns(specs);
  // Only positions having both a name and a table column are used; a surplus on either side is
  // ignored. A spec left unfilled this way is caught by check_full unless there are no rows.
  for (std::size_t j = 0; j < std::min(names.size(), t.cols); ++j) {
    auto column = columns.find(names[j]);
    // The name is looked up before the values are read, so an unknown name is an error even for a
    // table of zero rows.
    if (column == columns.end()) return fail(ErrorKind::SampleUnexpectedVariable, names[j]);
    for (std::size_t r = 0; r < t.rows; ++r) {
      if (Status st = push(column.value(), t.at(r, j)); !st) return std::unexpected(st.error());
    }
  }
  return check_full(columns, t.rows);
}

// Needs one value list per spec, as values is indexed by the spec's position.
Result<Solution> columns_reference(std::span<const Spec> specs,
                                   std::span<const std::vector<double>> values, std::size_t rows) {
  Solution s;
  for (std::size_t i = 0; i < specs.size(); ++i) {
    Column column(specs[i].kind);
    // The length is tested before this column's values, but after the earlier columns have been
    // converted. A bad value in column 0 thus wins over a wrong length in column 1.
    if (values[i].size() != rows) {
      return fail(ErrorKind::SampleIncorrectLength,
                  "expected a value of '" + specs[i].name + "' in each of the " +
                      std::to_string(rows) + " samples, found " + std::to_string(values[i].size()));
    }
    for (const double x : values[i]) {
      if (Status st = push(column, x); !st) return std::unexpected(st.error());
    }
    // Added only once filled: a solution that has rows refuses a column of another length.
    s.add_col(specs[i].name, std::move(column)).value();
  }
  return s;
}

// Columns, kinds and stored values equal bit for bit (NaN equal to NaN, -0.0 unequal to 0.0);
// nothing else set.
void expect_same(const Result<Solution>& got, const Result<Solution>& want) {
  // A failing ASSERT leaves this function but not the test that called it, so the remaining trials
  // still run. The message shows the error of whichever side failed.
  ASSERT_EQ(got.has_value(), want.has_value())
      << (got ? want.error().display() : got.error().display());
  if (!want) {
    // Both sides must fail with the same text, so the tested constructor has to find the same
    // first error as the reference.
    EXPECT_EQ(got.error().display(), want.error().display());
    return;
  }
  // Must hold before the loop: nth(c) is used on both sides, though c is bounded by the wanted
  // solution alone.
  ASSERT_EQ(got->variable_names(), want->variable_names());
  for (std::size_t c = 0; c < want->num_columns(); ++c) {
    const Column& g = got->columns().nth(c)->second;
    const Column& w = want->columns().nth(c)->second;
    ASSERT_EQ(g.kind(), w.kind());
    // Equal sizes are required here because the loop below indexes both columns by the wanted
    // size.
    ASSERT_EQ(g.size(), w.size());
    for (std::size_t r = 0; r < w.size(); ++r) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(g.values()[r]),
                std::bit_cast<std::uint64_t>(w.values()[r]))
          << "column " << c << " row " << r;
    }
  }
  EXPECT_EQ(got->counts(), want->counts());
}

// ---- random inputs ------------------------------------------------------------------------

class Draw {
 public:
  // The engine's sequence for a seed is fixed by the C++ standard, but the distribution and
  // shuffle built on it are not, so a trial number may stand for other data with another standard
  // library.
  explicit Draw(unsigned seed) : gen_(seed) {}

  // Gives 0 to n - 1, and 0 for n = 0, which avoids a division by zero. Callers that use the
  // result as an index must still rule out an empty container.
  std::size_t below(std::size_t n) { return n == 0 ? 0 : gen_() % n; }
  // A chance of 0.0 is false on each draw, as no draw lies below zero; this is how trials without
  // refused values are made.
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(gen_) < p; }

  // Columns of random kinds, often in long runs of one kind (as a sampler's all-binary
  // table), which the bulk paths convert many at a time.
  std::vector<Spec> specs(std::size_t n) {
    std::vector<Spec> out;
    // The cast relies on the four kinds being numbered 0 to 3.
    auto kind = static_cast<ColKind>(below(4));
    // Chosen once per list: either about one column in twenty draws its kind anew, or each column
    // does. A new draw may give the same kind again.
    const double change = chance(0.5) ? 0.05 : 1.0;
    for (std::size_t i = 0; i < n; ++i) {
      if (chance(change)) kind = static_cast<ColKind>(below(4));
      out.push_back({"v" + std::to_string(i), kind});
    }
    return out;
  }

  // A value of `kind` as a sampler gives it (truncated values, -0.0, NaN for Real), or
  // rarely one the kind refuses.
  double value(ColKind kind, double bad) {
    if (kind != ColKind::Real && chance(bad)) {
      const double refused[] = {kNaN, 2.0,  -1.0,
                                0.5,  1e19, -std::numeric_limits<double>::infinity()};
      // The candidate may be legal for this kind: 0.5 is a valid Binary and 2.0 a valid Integer.
      // Then it is dropped and an ordinary value follows, so refused values are rarer than 'bad'
      // suggests.
      const double x = refused[below(6)];
      if (!assignment_of(kind, x)) return x;
    }
    switch (kind) {
      case ColKind::Binary:
        // Gives 0, 0.75, 1 or 1.75, which truncate to 0 or 1.
        return below(2) + (chance(0.3) ? 0.75 : 0.0);
      case ColKind::Spin:
        return (below(2) ? 1.0 : -1.0) * (chance(0.3) ? 1.5 : 1.0);
      case ColKind::Integer:
        // Gives whole numbers from -3 to 3, at times less a half. 3 - 0.5 = 2.5 is stored as 2,
        // and 0 - 0.5 as 0.
        return static_cast<double>(below(7)) - 3.0 + (chance(0.3) ? -0.5 : 0.0);
      case ColKind::Real:
        break;
    }
    const double reals[] = {0.0, -0.0, kNaN, 1.25, -1e300};
    return reals[below(5)];
  }

  // The names of the table's columns: the columns' names shuffled, sometimes one unknown,
  // one repeated, one missing or a surplus.
  std::vector<std::string> names(std::span<const Spec> specs) {
    std::vector<std::string> out;
    for (const Spec& s : specs) out.push_back(s.name);
    if (chance(0.5)) std::shuffle(out.begin(), out.end(), gen_);
    if (!out.empty() && chance(0.15)) out[below(out.size())] = "unknown";
    // Copies one name over another, which leaves one column without values and fills another
    // twice. Both draws may hit the same place, and then nothing changes.
    if (out.size() > 1 && chance(0.15)) out[below(out.size())] = out[below(out.size())];
    // Drops the last name, so its column receives no values, which is an error as soon as the
    // table has rows.
    if (!out.empty() && chance(0.15)) out.pop_back();
    if (chance(0.15)) out.push_back("surplus");
    return out;
  }

  // Lets a test shuffle with this same engine, so its whole input follows from the one seed.
  std::mt19937& gen() { return gen_; }

 private:
  std::mt19937 gen_;
};

// A table in one of several layouts over `values` (row-major, rows x cols).
struct TableBuffer {
  // Owns the memory that table.data points into. Moving the buffer keeps that pointer valid, but a
  // copy's table would still point into the original's bytes.
  std::vector<std::byte> bytes;
  FloatTable table;
};

// Layouts 0 and 3 start out row-major, and 3 is turned upside down at the end. The table must read
// the same values in all four, so only the strides and the start differ.
TableBuffer laid_out(const std::vector<double>& values, std::size_t rows, std::size_t cols,
                     int layout) {
  // Strides in elements, and a byte offset that misaligns the data.
  std::ptrdiff_t rs = static_cast<std::ptrdiff_t>(cols);
  std::ptrdiff_t cs = 1;
  std::size_t spread = 1;
  std::size_t offset = 0;
  switch (layout) {
    case 1:  // column-major
      rs = 1;
      cs = static_cast<std::ptrdiff_t>(rows);
      break;
    // With 2 rows and 3 columns, rs is 6 and cs is 2, so row 1, column 2 is element 6 + 4 = 10 and
    // starts at byte 3 + 80 = 83.
    case 2:  // every other element of a larger array, misaligned
      spread = 2;
      rs = static_cast<std::ptrdiff_t>(2 * cols);
      cs = 2;
      offset = 3;
      break;
    default:
      break;
  }
  // At least one element is reserved, so the data pointer refers to real memory even when the
  // table has no rows or columns.
  const std::size_t elements = std::max<std::size_t>(rows * cols * spread, 1);
  TableBuffer b;
  b.bytes.resize(elements * sizeof(double) + offset);
  std::byte* base = b.bytes.data() + offset;
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < cols; ++c) {
      const std::ptrdiff_t at =
          static_cast<std::ptrdiff_t>(r) * rs + static_cast<std::ptrdiff_t>(c) * cs;
      // Copied as bytes because the address may be misaligned, where a store through a double
      // pointer would be undefined.
      std::memcpy(base + at * 8, &values[r * cols + c], sizeof(double));
    }
  }
  // The table takes its strides in bytes, hence the factor 8 on the element strides.
  b.table = {base, rows, cols, rs * 8, cs * 8};
  if (layout == 3 && rows > 0) {  // rows upside down: a negative row stride
    // Row 0 now begins at the last row in memory, and each further row lies one stride lower.
    b.table.data = base + (static_cast<std::ptrdiff_t>(rows) - 1) * rs * 8;
    b.table.row_stride = -rs * 8;
    // Reverse the rows in memory so that the table reads the same values.
    std::vector<std::byte> copy(b.bytes);
    for (std::size_t r = 0; r < rows; ++r) {
      // Read from the copy, because reversing in place would overwrite rows still to be moved.
      // With three rows, row 0 lands in place 2 and row 2 in place 0.
      std::memcpy(base + (rows - 1 - r) * cols * 8, copy.data() + offset + r * cols * 8, cols * 8);
    }
  }
  return b;
}

TEST(SolutionConstruction, FromRowsMatchesPushingOneValueAtATime) {
  Draw d(21);
  // Up to and across the tiles of rows the table is read in.
  const std::size_t row_counts[] = {0, 1, 63, 64, 65, 130, 1030};
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    // Adding one keeps the spec list from being empty, except in each third trial, where zero
    // specs are possible.
    const std::vector<Spec> specs = d.specs(d.below(70) + (trial % 3 == 0 ? 0 : 1));
    const std::vector<std::string> names = d.names(specs);
    const std::size_t rows = row_counts[d.below(7)];
    // Sometimes the table's width differs from the number of names, from no columns up to one more
    // than there are names.
    const std::size_t cols = d.chance(0.2) ? d.below(names.size() + 2) : names.size();
    // One refused value fails the whole table, and a large one has tens of thousands. Half of the
    // trials therefore go without, so that successful results are compared too.
    const double bad = d.chance(0.5) ? 0.0 : 0.002;
    std::vector<double> values(rows * cols);
    for (std::size_t r = 0; r < rows; ++r) {
      for (std::size_t c = 0; c < cols; ++c) {
        // Finds the kind each table column will be read as, so its values suit it. Columns with an
        // unknown name or none get Real values. The bound on c must come first, as it guards
        // names[c].
        const auto it = std::find_if(specs.begin(), specs.end(), [&](const Spec& s) {
          return c < names.size() && s.name == names[c];
        });
        values[r * cols + c] = d.value(it == specs.end() ? ColKind::Real : it->kind, bad);
      }
    }
    // Kept in a variable because both calls read the table through pointers into this buffer.
    const TableBuffer b = laid_out(values, rows, cols, static_cast<int>(d.below(4)));
    expect_same(Solution::from_rows(specs, names, b.table), rows_reference(specs, names, b.table));
  }
}

TEST(SolutionConstruction, FromColumnsMatchesPushingOneValueAtATime) {
  Draw d(22);
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    const std::vector<Spec> specs = d.specs(d.below(12));
    const std::size_t rows = d.below(150);
    const double bad = d.chance(0.5) ? 0.0 : 0.003;
    std::vector<std::vector<double>> values(specs.size());
    for (std::size_t i = 0; i < specs.size(); ++i) {
      // Now and then a column gets 0 to rows + 1 values, to reach the length error; the draw can
      // also give the right length.
      const std::size_t n = d.chance(0.05) ? d.below(rows + 2) : rows;
      for (std::size_t r = 0; r < n; ++r) values[i].push_back(d.value(specs[i].kind, bad));
    }
    expect_same(Solution::from_columns(specs, values, rows),
                columns_reference(specs, values, rows));
  }
}

Result<Solution> bit_counts_reference(const ArcEnv& env, std::span<const std::string> order,
                                      std::string_view bit_order,
                                      std::span<const Solution::BitCount> data) {
  // The solution's columns take the sorted order, not the caller's. The bits still follow the
  // caller's order, which is why columns are looked up by order[k] below.
  Result<std::vector<std::string>> sorted = env.sort({order.begin(), order.end()});
  if (!sorted) return std::unexpected(sorted.error());
  ColumnMap columns;
  for (const std::string& name : *sorted) {
    const Vtype vtype = env.vtype_of(name).value();
    if (vtype != Vtype::Binary && vtype != Vtype::Spin) {
      return fail(ErrorKind::Translation,
                  "solution contains reference to non-binary or non-spin variables.");
    }
    columns.emplace(name, Column(vtype == Vtype::Binary ? ColKind::Binary : ColKind::Spin));
  }
  std::vector<std::uint64_t> counts;
  // Tested after the variables and before the samples: a wrong type is reported ahead of a wrong
  // bit order, and a wrong bit order is an error even without data.
  if (bit_order != "LTR" && bit_order != "RTL") {
    return fail(ErrorKind::Translation, "`bit_order` must be 'RTL' or 'LTR'.");
  }
  for (std::size_t i = 0; i < data.size(); ++i) {
    const std::string& bits = data[i].first;
    // Must come before the loop, which uses k to index order as well as bits.
    if (bits.size() != order.size()) {
      return fail(ErrorKind::SampleIncorrectLength,
                  "sample at index '" + std::to_string(i) + "' has an unexpected length");
    }
    for (std::size_t k = 0; k < bits.size(); ++k) {
      // order[0] takes the first character for LTR and the last for RTL. With the order a, b, c
      // and the bits '100', RTL gives a = 0, b = 0 and c = 1.
      const char c = bit_order == "LTR" ? bits[k] : bits[bits.size() - 1 - k];
      if (c != '0' && c != '1') {
        return fail(ErrorKind::Translation, "unexpected char in bitstring.");
      }
      Column& column = columns.find(order[k]).value();
      const bool spin = column.kind() == ColKind::Spin;
      // A '0' stands for 0 in a Binary column and +1 in a Spin column, a '1' for 1 and -1.
      EXPECT_TRUE(push(column, c == '0' ? (spin ? 1.0 : 0.0) : (spin ? -1.0 : 1.0)));
    }
    counts.push_back(data[i].second);
  }
  Result<Solution> s = check_full(columns, data.size());
  // Set after the columns are in, when there is one count per row to match.
  if (s) s->set_counts(std::move(counts)).value();
  return s;
}

TEST(SolutionConstruction, FromBitCountsMatchesPushingOneValueAtATime) {
  ArcEnv env;
  std::vector<std::string> binaries;
  for (int i = 0; i < 10; ++i) {
    const std::string name = "q" + std::to_string(i);
    // q2, q5 and q8 are Spin and the other seven Binary, so most orders mix the two ways of
    // reading a bit.
    ASSERT_TRUE(env.insert(name, i % 3 == 2 ? Vtype::Spin : Vtype::Binary, std::nullopt));
    binaries.push_back(name);
  }
  ASSERT_TRUE(env.insert("n", Vtype::Integer, std::nullopt));
  Draw d(23);
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    std::vector<std::string> order(binaries.begin(),
                                   binaries.begin() + static_cast<std::ptrdiff_t>(d.below(11)));
    std::shuffle(order.begin(), order.end(), d.gen());
    // Repeats the first name unless the draw picks position 0 itself. The next two lines put in a
    // known variable of the wrong type and a name the environment lacks.
    if (!order.empty() && d.chance(0.1)) order[d.below(order.size())] = order[0];
    if (!order.empty() && d.chance(0.05)) order[d.below(order.size())] = "n";
    if (!order.empty() && d.chance(0.05)) order[d.below(order.size())] = "unknown";
    std::vector<Solution::BitCount> data;
    for (std::size_t i = d.below(6); i > 0; --i) {
      std::string bits;
      for (std::size_t k = 0; k < order.size(); ++k) bits += d.below(2) ? '1' : '0';
      // Makes the string one character too long; the line below plants a character that is neither
      // 0 nor 1.
      if (d.chance(0.03)) bits += '1';
      if (!bits.empty() && d.chance(0.03)) bits[d.below(bits.size())] = 'x';
      data.emplace_back(std::move(bits), d.below(5));
    }
    // The lower-case form has to be refused, as the accepted spellings are matched exactly.
    const char* bit_order = d.chance(0.05) ? "ltr" : d.chance(0.5) ? "LTR" : "RTL";
    expect_same(Solution::from_bit_counts(env, order, bit_order, data),
                bit_counts_reference(env, order, bit_order, data));
  }
}

}  // namespace
}  // namespace zelkmodel::core
