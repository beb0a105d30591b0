/*
 * Checks which words are accepted for layout and metadata placement, and the limits of default
 * solution print options.
 */
#include "zelkmodel/io/format_opt.hpp"

#include <gtest/gtest.h>

namespace zelkmodel::io {
namespace {

TEST(FormatOpt, ParsesExactSpellingsOnly) {
  EXPECT_EQ(parse_print_layout("row"), PrintLayout::Row);
  EXPECT_EQ(parse_print_layout("column"), PrintLayout::Column);
  // Wrong case, a plural, a leading blank and the empty string all give no value, so the input is
  // neither trimmed nor case-folded.
  for (const char* bad : {"Row", "COLUMN", "rows", " row", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_print_layout(bad).has_value());
  }
  EXPECT_EQ(parse_show_metadata("before"), ShowMetadata::Before);
  EXPECT_EQ(parse_show_metadata("after"), ShowMetadata::After);
  EXPECT_EQ(parse_show_metadata("hide"), ShowMetadata::Hide);
  EXPECT_FALSE(parse_show_metadata("").has_value());
}

TEST(FormatOpt, DefaultSolutionLimits) {
  // Fields are compared one by one, so changing a default means changing it here.
  const SolutionPrintOptions o;
  EXPECT_EQ(o.max_line_len, 80u);
  EXPECT_EQ(o.max_col_len, 5u);
  EXPECT_EQ(o.max_lines, 10u);
  EXPECT_EQ(o.max_var_name_len, 10u);
  EXPECT_EQ(o.show_metadata, ShowMetadata::After);
  EXPECT_EQ(o.layout, PrintLayout::Column);
}

}  // namespace
}  // namespace zelkmodel::io
