// Texts and debug forms of steps, pipelines, conditional passes and pass managers.
#include <gtest/gtest.h>

#include <string>

#include "base/text_internal.hpp"
#include "test_passes.hpp"
#include "zelkmodel/transform/pass_manager.hpp"

namespace zelkmodel::transform {
namespace {

using testing::analysis;
using testing::pipeline;
using testing::transform;

std::string spaces(std::size_t n) { return std::string(n, ' '); }
// The dash takes three bytes in UTF-8, so the fill constructor used in `spaces`, which repeats a
// single char, cannot build this string. `n` counts dashes, not bytes: `dashes(14)` is 42 bytes
// long.
std::string dashes(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += "─";
  return out;
}

// Takes finished pipelines so that each test picks the branch names, which are part of the drawn
// text, and returns the `IfElsePass` itself so that `text()` can be called on it. The condition is
// fixed to true; the text shows both branches all the same.
IfElsePass if_else(std::string name, std::unique_ptr<AbstractPipeline> then,
                   std::unique_ptr<AbstractPipeline> otherwise) {
  return IfElsePass({}, std::make_unique<testing::Fixed>(true), std::move(then),
                    std::move(otherwise), std::move(name));
}

TEST(DisplayWidth, CountsColumnsAndPinsVariationSelectorEmojiToTwo) {
  struct Case {
    const char* text;
    std::size_t width;
  };
  // The two gear cases differ only in the variation selector, which raises the width from 1 to 2.
  // The last text is split into two literals because a hex escape takes every hex digit after it,
  // so an "a" written straight behind `\xff` would become part of the escape.
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"⚙️", 2},  // U+2699 U+FE0F
      {"⚙", 1},
      {"🛢️", 2},
      {"🔎", 2},
      {"❌", 2},
      {"✔", 1},
      {"─", 1},
      {"中文", 4},
      {"e\u0301", 1},  // combining accent
      {"\xff"
       "a",
       2},  // an invalid byte counts one column
  };
  for (const Case& c : cases) {
    // All cases share one expectation, so the trace is what names the failing text in the report.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(internal::display_width(c.text), c.width);
  }
}

TEST(PassText, PassManagerListsStepsWithoutIndentation) {
  // Without steps the newline after the title stays; with steps, as in the next check, the text
  // ends at the last step without a newline.
  EXPECT_EQ(PassManager().text(), "PassManager\n");
  EXPECT_EQ(PassManager({transform({"x"})}).text(), "PassManager\n⚙️ x");
  PassManager pm;
  pm.add_pass(transform({"change-sense"}));
  pm.add_pass(Pipeline({analysis("specs"), analysis("max-bias")}, "prep"));
  // The manager's own steps start at the margin, while those inside "prep" are indented by one
  // level.
  EXPECT_EQ(pm.text(), "PassManager\n⚙️ change-sense\n🛢️ prep\n  🔎 specs\n  🔎 max-bias");
  EXPECT_EQ(PassManager({std::make_unique<testing::CountSteps>("meta")}).text(),
            "PassManager\n🧠 meta");
}

TEST(PassText, PipelinesIndentEachLevelByTwoSpaces) {
  // An empty pipeline still prints its newline and the indentation of an empty content line, so
  // the two trailing spaces belong to the expected text.
  EXPECT_EQ(pipeline_text(Pipeline({}, "p")), "🛢️ p\n  ");
  const Pipeline outer({Pipeline({analysis("a")}, "inner"), transform({"t"})}, "outer");
  EXPECT_EQ(pipeline_text(outer), "🛢️ outer\n  🛢️ inner\n    🔎 a\n  ⚙️ t");
  // The content string leaves out the pipeline's own title line, so nothing remains here.
  EXPECT_EQ(Pipeline({}, "p").content_string(), "");
}

// The worked example: W = 13 bytes of "🔎 max-bias" (11 columns).
TEST(IfElseText, WorkedExample) {
  const IfElsePass pass =
      if_else("check", pipeline({analysis("max-bias"), analysis("specs")}, "big"),
              pipeline({analysis("specs")}, "small"));
  // With W = 13 and the 5 bytes of "check", the rule has 13 - 5 + 6 = 14 dashes. Then-lines are
  // filled to 13 columns: "🔎 max-bias" has 11 and gets 2 spaces, "🔎 specs" has 8 and gets 5. Two
  // more spaces part the columns. The otherwise branch has one line, so its cell in the last row
  // is a single space.
  const std::string expected = "❔ check " + dashes(14) + "┐\n" + "   └ ✔  big" + spaces(6) +
                               spaces(5) + "❌ small" + spaces(5) + "\n" + spaces(8) +
                               "├ 🔎 max-bias" + spaces(2) + spaces(2) + "└ 🔎 specs\n" +
                               spaces(8) + "└ 🔎 specs" + spaces(5) + spaces(2) + " ";
  EXPECT_EQ(pass.text(), expected);
}

TEST(IfElseText, BothBranchesEmptyIsOneLine) {
  EXPECT_EQ(if_else("e", pipeline({}, "t"), pipeline({}, "o")).text(), "❔ e (empty)");
}

TEST(IfElseText, MarksFollowTheUnpaddedLinesOfEachColumn) {
  // Here the otherwise branch is the longer one. The then-column closes with its corner mark on
  // the first row, at its only real line, and the rows that fill it up carry no mark. The dash
  // count is 6 - 1 + 6 = 11.
  const IfElsePass pass = if_else("n", pipeline({analysis("a")}, "t"),
                                  pipeline({analysis("x"), analysis("y"), analysis("z")}, "o"));
  // W = 6 bytes of "🔎 a" (4 columns).
  const std::string expected = "❔ n " + dashes(11) + "┐\n" + "   └ ✔  t " + spaces(5) +
                               "❌ o  \n" + spaces(8) + "└ 🔎 a  " + spaces(2) + "├ 🔎 x\n" +
                               spaces(8) + " " + spaces(6) + spaces(2) + "├ 🔎 y\n" + spaces(8) +
                               " " + spaces(6) + spaces(2) + "└ 🔎 z";
  EXPECT_EQ(pass.text(), expected);
}

TEST(IfElseText, EmptyOtherwiseBranchLeavesItsColumnBlank) {
  const IfElsePass pass =
      if_else("n", pipeline({analysis("a"), analysis("b")}, "t"), pipeline({}, "o"));
  // Each row still ends in the two separating spaces and one space for the missing mark, so
  // trimming trailing blanks would break the match.
  const std::string expected = "❔ n " + dashes(11) + "┐\n" + "   └ ✔  t " + spaces(5) +
                               "❌ o  \n" + spaces(8) + "├ 🔎 a  " + spaces(2) + " \n" + spaces(8) +
                               "└ 🔎 b  " + spaces(2) + " ";
  EXPECT_EQ(pass.text(), expected);
}

// W counts bytes: "🔎 ü" has 7 bytes and 4 columns, so it is padded with three spaces.
TEST(IfElseText, MultiByteNamesWidenByBytes) {
  const IfElsePass pass = if_else("n", pipeline({analysis("ü")}, "t"), pipeline({}, "o"));
  // "ü" takes two bytes but one column, so the dash count grows to 7 - 1 + 6 = 12, one more than
  // for a one-letter ASCII name.
  const std::string expected = "❔ n " + dashes(12) + "┐\n" + "   └ ✔  t" + spaces(2) + spaces(5) +
                               "❌ o" + spaces(3) + "\n" + spaces(8) + "└ 🔎 ü" + spaces(3) +
                               spaces(2) + " ";
  EXPECT_EQ(pass.text(), expected);
}

// The then-lines hold a nested pipeline ("🛢️" counts two columns) and a transformation.
TEST(IfElseText, NestedPipelineLinesArePaddedByDisplayWidth) {
  const IfElsePass pass =
      if_else("cond", pipeline({Pipeline({analysis("a")}, "in"), transform({"t"})}, "then"),
              pipeline({analysis("b")}, "else"));
  // W is 10, the bytes of "🛢️ in", which gives 10 - 4 + 6 = 12 dashes. The three then-lines are 5,
  // 6 and 4 columns wide and get 5, 4 and 6 spaces. The nested analysis keeps its indentation
  // behind the mark and is marked like any other line of the column.
  const std::string expected = "❔ cond " + dashes(12) + "┐\n" + "   └ ✔  then" + spaces(2) +
                               spaces(5) + "❌ else" + spaces(3) + "\n" + spaces(8) + "├ 🛢️ in" +
                               spaces(5) + spaces(2) + "└ 🔎 b\n" + spaces(8) + "├   🔎 a" +
                               spaces(4) + spaces(2) + " \n" + spaces(8) + "└ ⚙️ t" + spaces(6) +
                               spaces(2) + " ";
  EXPECT_EQ(pass.text(), expected);
}

// An empty then-branch makes W zero: the pad width W - 1 and, with a long name, the dash
// count W - b(N) + 6 would be negative; both are clamped to zero.
TEST(IfElseText, NegativeCountsAreClampedToZero) {
  // The name has 9 bytes, so the dash count would be 0 - 9 + 6 = -3. W stays zero although the
  // otherwise branch has a line, since only the then-branch sets it.
  const IfElsePass pass = if_else("long-name", pipeline({}, "t"), pipeline({analysis("x")}, "o"));
  const std::string expected =
      "❔ long-name ┐\n"
      "   └ ✔  t     ❌ o\n" +
      spaces(8) + " " + spaces(2) + "└ 🔎 x";
  EXPECT_EQ(pass.text(), expected);
  // With a one-byte name the count is 0 - 1 + 6 = 5, so an empty then-branch alone does not remove
  // the rule. Only the first line is compared.
  const IfElsePass short_name = if_else("n", pipeline({}, "t"), pipeline({analysis("x")}, "o"));
  const std::string text = short_name.text().value();
  EXPECT_EQ(text.substr(0, text.find('\n')), "❔ n " + dashes(5) + "┐");
}

TEST(IfElseText, InsideAPipelineEveryLineIsIndented) {
  const Pipeline p({if_else("e", pipeline({analysis("a")}, "t"), pipeline({}, "o"))}, "p");
  // The indentation is put in front of the finished drawing: 3 leading spaces become 5 and 8
  // become 10, while the 11 dashes and the padding stay as they are outside a pipeline.
  const std::string expected = "🛢️ p\n  ❔ e " + dashes(11) + "┐\n" + "     └ ✔  t " + spaces(5) +
                               "❌ o  \n" + spaces(10) + "└ 🔎 a  " + spaces(2) + " ";
  EXPECT_EQ(pipeline_text(p), expected);
}

TEST(DebugText, RecordsListsAndSetsInDeclarationOrder) {
  EXPECT_EQ(Pipeline({}, "p").debug(),
            "Pipeline { passes: [], required: {}, satisfied: {}, name: \"p\", hide_inner: false }");
  // No step here is named "x", so the requirement of "t" shows up as one of the whole pipeline.
  // The satisfied set lists the step names in step order.
  const Pipeline p({transform({.name = "t", .requires_list = {"x"}}), analysis("a")}, "p");
  EXPECT_EQ(p.debug(),
            "Pipeline { passes: [Transformation(Transform { name: \"t\" }), "
            "Analysis(Analysis { name: \"a\" })], required: {\"x\"}, satisfied: {\"t\", \"a\"}, "
            "name: \"p\", hide_inner: false }");
  // Wrapping it in a `Pass` adds the kind around the debug text, here `IfElse(...)`. The
  // requirements of the conditional pass print as a list in square brackets, while a pipeline's
  // sets use braces.
  const Pass step = IfElsePass({"r"}, std::make_unique<testing::Fixed>(true), pipeline({}, "t"),
                               pipeline({}, "o"), "e");
  EXPECT_EQ(step.debug(),
            "IfElse(IfElsePass { requires: [\"r\"], condition: Fixed, then: Pipeline { passes: "
            "[], required: {}, satisfied: {}, name: \"t\", hide_inner: false }, otherwise: "
            "Pipeline { passes: [], required: {}, satisfied: {}, name: \"o\", hide_inner: false "
            "}, name: \"e\" })");
  EXPECT_EQ(PassManager().debug(), "PassManager { passes: [] }");
  EXPECT_EQ(PassManager({analysis("a")}).debug(),
            "PassManager { passes: [Analysis(Analysis { name: \"a\" })] }");
  EXPECT_EQ(Pass(std::make_unique<testing::CountSteps>("m")).debug(), "MetaAnalysis(CountSteps)");
}

TEST(DebugText, NamesAreQuotedAndEscaped) {
  EXPECT_EQ(Pipeline({}, "q\"\\\n\t\r\x01\x7f").debug(),
            "Pipeline { passes: [], required: {}, satisfied: {}, "
            "name: \"q\\\"\\\\\\n\\t\\r\\u{1}\\u{7f}\", hide_inner: false }");
}

}  // namespace
}  // namespace zelkmodel::transform
