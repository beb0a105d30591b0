/*
 * Pins the tables printed for solutions, character by character, in column layout (one line per
 * sample) and row layout (one line per variable). Each test fills a solution, adjusts the print
 * options and compares the output with a literal table followed by a summary block. The helpers
 * build small solutions, options and that summary, so the literals hold just the table. Limits on
 * line length, line count and name length shorten the table but leave the totals in the summary
 * unchanged.
 */
#include "zelkmodel/io/solution_table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zelkmodel/error/internal_fault.hpp"
#include "zelkmodel/io/custom_format.hpp"
#include "zelkmodel/io/solution_text.hpp"

namespace zelkmodel::io {
namespace {

using core::Solution;

// Binary "x" (1, 0, 1), Real "y" (0.5, 2.25, -1.0), counts 3, 1, 2, objective values 1.5,
// -2.0, 0.0, feasibility true, false, true: printed in the order 2, 0, 1.
Solution worked() {
  // The columns come first and the per-row lists follow in the same stored order. Raw energies are
  // left unset so that the tables show "?" for them.
  Solution s;
  s.add_binary("x", std::vector<double>{1, 0, 1}).value();
  s.add_real("y", {0.5, 2.25, -1.0}).value();
  s.set_counts({3, 1, 2}).value();
  s.set_obj_values({{1.5, -2.0, 0.0}});
  s.set_feasible({{true, false, true}}).value();
  return s;
}
// Total samples is the sum of the counts, 3 + 1 + 2 = 6, whereas unique samples is the number of
// stored rows.
const std::string kWorkedSummary = "\n\nTotal samples: 6\nUnique samples: 3\nTotal variables: 2";

// A solution of Binary columns with the given names, every row holding `row_values`.
Solution binaries(const std::vector<std::string>& names, const std::vector<double>& values) {
  // Every row gets a count of 1, so total and unique samples are both values.size(). With equal
  // counts and no other keys set, rows print in stored order.
  Solution s;
  for (const std::string& name : names) s.add_binary(name, values).value();
  s.set_counts(std::vector<std::uint64_t>(values.size(), 1)).value();
  return s;
}

SolutionPrintOptions options(ShowMetadata show, PrintLayout layout = PrintLayout::Column) {
  SolutionPrintOptions o;
  o.show_metadata = show;
  o.layout = layout;
  return o;
}

// Starts with two newlines, which end the last table line and leave one blank line. A table that
// already ends in a newline therefore shows two blank lines.
std::string summary(int samples, int unique, int variables) {
  return "\n\nTotal samples: " + std::to_string(samples) +
         "\nUnique samples: " + std::to_string(unique) +
         "\nTotal variables: " + std::to_string(variables);
}

// --- Column layout --------------------------------------------------------------------

TEST(ColumnTable, WorkedExampleIsTheDefaultStr) {
  // Row 1 has the lowest objective, -2.0, yet prints last because it is infeasible; of the
  // feasible rows, 0.0 comes before 1.5. Cells are right-aligned, so "0.5" gets a leading blank
  // beside "-1.0".
  const std::string text =
      "x    y │ feas raw  obj count\n"
      "1 -1.0 │    t   ?  0.0     2\n"
      "1  0.5 │    t   ?  1.5     3\n"
      "0 2.25 │    f   ? -2.0     1" +
      kWorkedSummary;
  EXPECT_EQ(str(worked()), text);
  EXPECT_EQ(print_columns(worked(), {}), text);
  EXPECT_EQ(str(worked(), FormatOpt::py_sol({})), text);
}

TEST(ColumnTable, MetadataBeforeOrHidden) {
  EXPECT_EQ(print_columns(worked(), options(ShowMetadata::Before)),
            "feas raw  obj count │ x    y\n"
            "   t   ?  0.0     2 │ 1 -1.0\n"
            "   t   ?  1.5     3 │ 1  0.5\n"
            "   f   ? -2.0     1 │ 0 2.25" +
                kWorkedSummary);
  EXPECT_EQ(print_columns(worked(), options(ShowMetadata::Hide)),
            "x    y\n1 -1.0\n1  0.5\n0 2.25" + kWorkedSummary);
}

TEST(ColumnTable, MetadataColumnsWidenToTheirCells) {
  Solution s = binaries({"x"}, {1});
  // Replaces the count of 1 set by `binaries`. The seven digits of 1234567 turn into the ten
  // characters of 1.234567e6, and the header is padded to match.
  s.set_counts({1234567}).value();
  s.set_raw_energies({{1e10}});
  EXPECT_EQ(print_columns(s, {}),
            "x │ feas    raw obj      count\n"
            "1 │    ? 1.0e10   ? 1.234567e6" +
                summary(1234567, 1, 1));
}

TEST(ColumnTable, ColumnWidthsPerKind) {
  Solution s;
  s.add_real("long_name", {0.5, 0.5}).value();
  s.add_spin("s", std::vector<double>{1, -1}).value();
  s.add_integer("n", std::vector<double>{123456, 7}).value();
  s.add_real("\u03b1\u03b2\u03b3\u03b4\u03b5\u03b6", {-0.25, 1}).value();  // six Greek letters
  s.set_counts({1, 1}).value();
  // Names are cut to five characters, counted as letters and not bytes: five of the six Greek
  // letters remain. The integer column grows to nine for 1.23456e5, because digits are not dropped
  // to meet the width.
  EXPECT_EQ(print_columns(s, options(ShowMetadata::Hide)),
            "long_  s         n \u03b1\u03b2\u03b3\u03b4\u03b5\n"
            "  0.5  1 1.23456e5 -0.25\n"
            "  0.5 -1         7   1.0" +
                summary(2, 2, 4));
}

TEST(ColumnTable, ColumnsThatDoNotFitAreElided) {
  // "d" does not fit and neither would "..." after "c": both give way to "...".
  SolutionPrintOptions narrow = options(ShowMetadata::Hide);
  // A column that would end exactly at the limit is elided too: "a b c d" is 7 characters long
  // here, and "a b long" below is 8 under a limit of 8. The result "a b ..." takes 7, with blanks
  // over the dots in the header.
  narrow.max_line_len = 7;
  EXPECT_EQ(print_columns(binaries({"a", "b", "c", "d"}, {1, 0}), narrow),
            "a b    \n1 1 ...\n0 0 ..." + summary(2, 2, 4));
  // "long" (width 4) does not fit, but "..." does in its place.
  narrow.max_line_len = 8;
  EXPECT_EQ(print_columns(binaries({"a", "b", "long"}, {1}), narrow),
            "a b    \n1 1 ..." + summary(1, 1, 3));
}

TEST(ColumnTable, RowsBeyondMaxLinesAreElided) {
  // Eleven tied rows, one more than the ten shown by default. The alternating values also reveal
  // whether ties keep their stored order. The summary still counts all eleven.
  std::vector<double> values;
  for (int i = 0; i < 11; ++i) values.push_back(i % 2);
  EXPECT_EQ(print_columns(binaries({"x"}, values), options(ShowMetadata::Hide)),
            "x\n0\n1\n0\n1\n0\n1\n0\n1\n0\n1\n..." + summary(11, 11, 1));
}

TEST(ColumnTable, NoColumnsPrintsTheHeaderAlone) {
  // With no columns there is no blank on the empty side of the separator. Hiding the metadata as
  // well leaves just the summary, still with its two leading newlines.
  const std::string empty = summary(0, 0, 0);
  EXPECT_EQ(print_columns(Solution::empty(), options(ShowMetadata::After)),
            "│ feas raw obj count" + empty);
  EXPECT_EQ(print_columns(Solution::empty(), options(ShowMetadata::Before)),
            "feas raw obj count │" + empty);
  EXPECT_EQ(print_columns(Solution::empty(), options(ShowMetadata::Hide)), empty);
}

TEST(ColumnTable, ShortListsShowUnknownCells) {
  Solution s;
  s.add_binary("x", std::vector<double>{1, 0}).value();
  s.add_real("y", {0.5, 2}).value();
  // One objective value for two rows: row 0 shows 1.5 and row 1 shows "?". Without counts the
  // total is 0, while the two stored rows still count as unique samples.
  s.set_obj_values(std::vector<double>{1.5});  // counts not given yet
  EXPECT_EQ(print_columns(s, {}),
            "x    y │ feas raw obj count\n"
            "1  0.5 │    ?   ? 1.5     ?\n"
            "0  2.0 │    ?   ?   ?     ?" +
                summary(0, 2, 2));
}

TEST(ColumnTable, WidthsBeyondTheFormatterRangeFault) {
  SolutionPrintOptions huge;
  // Real cells accept widths up to 65535, and "y" is a Real column. The fault has to surface from
  // the table call instead of yielding a cut or misaligned table.
  huge.max_col_len = 70000;
  EXPECT_THROW((void)print_columns(worked(), huge), error::InternalFault);
}

// --- Row layout -----------------------------------------------------------------------

TEST(RowTable, WorkedExampleWithMetadataBefore) {
  // Labels are padded to the ten characters of "raw energy", and each sample adds a blank and a
  // five-wide cell. The rule spans the full width: 10 + 3 * 6 = 28.
  const std::string text =
      "  feasible     t     t     f\n"
      "raw energy     ?     ?     ?\n"
      "objective    0.0   1.5  -2.0\n"
      "     count     2     3     1\n"
      "────────────────────────────\n"
      "         x     1     1     0\n"
      "         y  -1.0   0.5  2.25" +
      kWorkedSummary;
  const SolutionPrintOptions o = options(ShowMetadata::Before, PrintLayout::Row);
  EXPECT_EQ(print_rows(worked(), o), text);
  EXPECT_EQ(str(worked(), FormatOpt::py_sol(o)), text);
}

TEST(RowTable, NarrowLineShowsWhatFits) {
  SolutionPrintOptions o = options(ShowMetadata::Hide, PrintLayout::Row);
  // The label takes 1 character and each sample 6. Two samples end at 13, and " ..." brings the
  // line to 17. A third would end at 19, leaving no room for the dots within 20.
  o.max_line_len = 20;
  EXPECT_EQ(print_rows(binaries({"x"}, {1, 0, 1, 0, 1}), o),
            "x     1     0 ..." + summary(5, 5, 1));
}

TEST(RowTable, MoreVariablesThanLinesWithMetadataAfter) {
  SolutionPrintOptions o = options(ShowMetadata::After, PrintLayout::Row);
  // The limit applies to the variable lines alone: a and b print, "..." stands for c, and the four
  // metadata lines still follow. With metadata last, the table ends in a newline of its own.
  o.max_lines = 2;
  EXPECT_EQ(print_rows(binaries({"a", "b", "c"}, {1}), o),
            "         a     1\n"
            "         b     1\n"
            "...\n"
            "────────────────\n"
            "  feasible     ?\n"
            "raw energy     ?\n"
            "objective      ?\n"
            "     count     1\n" +
                summary(1, 1, 3));
}

TEST(RowTable, NothingFitsBesideTheLabels) {
  SolutionPrintOptions o = options(ShowMetadata::Before, PrintLayout::Row);
  // The six-letter name is longer than the whole line, so labels give way too and each line
  // shrinks to " ...". The first four are metadata lines, the one below the rule is the variable.
  o.max_line_len = 5;
  EXPECT_EQ(print_rows(binaries({"abcdef"}, {1}), o),
            " ...\n ...\n ...\n ...\n───\n ..." + summary(1, 1, 1));
  o.show_metadata = ShowMetadata::Hide;
  EXPECT_EQ(print_rows(binaries({"abcdef"}, {1}), o), " ..." + summary(1, 1, 1));
}

TEST(RowTable, NoColumns) {
  SolutionPrintOptions o = options(ShowMetadata::Before, PrintLayout::Row);
  // The labels remain without any cells, including the blank that pads "objective" to ten. The
  // rule is then just as wide as the labels, and a newline follows it even though no variable
  // lines come.
  EXPECT_EQ(print_rows(Solution::empty(), o),
            "  feasible\nraw energy\nobjective \n     count\n──────────\n" + summary(0, 0, 0));
  o.show_metadata = ShowMetadata::Hide;
  EXPECT_EQ(print_rows(Solution::empty(), o), summary(0, 0, 0));
}

TEST(RowTable, LabelsCutByCharacters) {
  Solution s;
  s.add_real("\u03b1\u03b2\u03b3\u03b4", {1.5}).value();
  s.add_integer("n", std::vector<double>{1234567}).value();
  s.set_counts({1}).value();
  SolutionPrintOptions o = options(ShowMetadata::Hide, PrintLayout::Row);
  // Cuts the four Greek letters to three, counted as characters, and pads "n" to the same width.
  // Both cells are ten wide because 1234567 prints as 1.234567e6 and the column takes its widest
  // cell.
  o.max_var_name_len = 3;
  EXPECT_EQ(print_rows(s, o),
            "\u03b1\u03b2\u03b3        1.5\n"
            "  n 1.234567e6" +
                summary(1, 1, 2));
}

}  // namespace
}  // namespace zelkmodel::io
