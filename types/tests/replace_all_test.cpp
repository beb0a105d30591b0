/*
 * Runs an in-place substring replacement over a table of cases, fixing that matches are taken left
 * to right and that inserted text is not scanned again.
 */
#include "zelkmodel/types/replace_all.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace zelkmodel::types {
namespace {

TEST(ReplaceAll, LeftToRightWithoutOverlaps) {
  struct Case {
    std::string_view text;
    std::string_view from;
    std::string_view to;
    std::string_view expected;
  };
  // In "a -b" the replacement " - " contains the pattern " -", so rescanning it would keep
  // matching. An empty replacement deletes the match.
  const Case cases[] = {
      {"x +-2 +-y", "+-", "-", "x -2 -y"},
      {"a -b", " -", " - ", "a - b"},
      {"aaa", "aa", "b", "ba"},      // the second "aa" overlaps the first
      {"+++", "+", "++", "++++++"},  // replacements are not searched again
      {"no match", "+-", "-", "no match"},
      {"", "+-", "-", ""},
      {"+-", "+-", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + std::string(c.from));
    // The replacement edits its argument, so each case works on an owned copy of the view.
    std::string text(c.text);
    replace_all(text, c.from, c.to);
    EXPECT_EQ(text, c.expected);
  }
}

}  // namespace
}  // namespace zelkmodel::types
