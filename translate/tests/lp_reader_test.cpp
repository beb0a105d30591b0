// Reading LP text into models, on in-memory texts written "line / line / line".
#include "zelkmodel/translate/lp_reader.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "model/lp/lp_internal.hpp"
#include "test_support.hpp"
#include "zelkmodel/translate/lp_translator.hpp"

namespace zelkmodel::translate {
namespace {

using testing::lines;
using Case = testing::ReadCase;

void check(std::span<const Case> cases) { testing::check_reads<LpTranslator>(cases); }

TEST(LpReader, Sections) {
  const Case cases[] = {
      {"", "unnamed Minimize | - | - | -"},
      {"Minimize / obj: x + y / End",
       "unnamed Minimize | x:Real[0,Unbounded] y:Real[0,Unbounded] | x=1 y=1 | -"},
      {"\\ Problem name: demo / Min / x / End", "demo Minimize | x:Real[0,Unbounded] | x=1 | -"},
      {"\\ Problem name: a : b / \\ problem name without colon / Min / x \\ tail / End",
       "a Minimize | x:Real[0,Unbounded] | x=1 | -"},
      {"Min / x / Subject To / c1: x + / y <= 3 / End",
       "unnamed Minimize | x:Real[0,Unbounded] y:Real[0,Unbounded] | x=1 | c1: x=1 y=1 <= 3"},
      {"Min / x / Subject To / x >= 1 / y <= 2 / End",
       "unnamed Minimize | x:Real[0,Unbounded] y:Real[0,Unbounded] | x=1 | c0: x=1 >= 1 ; c1: "
       "y=1 <= 2"},
      {"maximum / obj: / 2 x + 3 / y / such that / a: x - y = -1.5e1 / b: 2 + x >= 1 / End",
       "unnamed Maximize | x:Real[0,Unbounded] y:Real[0,Unbounded] | x=2 y=3 | a: x=1 y=-1 == "
       "-15 ; b: x=1 >= -1"},
      {"Min / x / SOS / End", "unnamed Minimize | x:Real[0,Unbounded] | x=1 | -"},
      {"Min / x / End / anything at all: \t[", "unnamed Minimize | x:Real[0,Unbounded] | x=1 | -"},
      {"Min\r\n x\r\nEND\r\n", "unnamed Minimize | x:Real[0,Unbounded] | x=1 | -"},
      // Headers compare upper-cased: the ligature st upper-cases to "ST".
      {"min / x / \ufb06 / c: x <= 1 / end",
       "unnamed Minimize | x:Real[0,Unbounded] | x=1 | c: x=1 <= 1"},
      // Two blanks make no header: the line is objective content, whose first word is a
      // keyword, which no variable is named.
      {"Min / x / Subject  To / End",
       "error: translation error: LP files cannot carry the variable name 'Subject': it is an "
       "LP keyword"},
      // Variables are created in byte order of their names.
      {"Min / b + a + B / End",
       "unnamed Minimize | B:Real[0,Unbounded] a:Real[0,Unbounded] b:Real[0,Unbounded] | B=1 a=1 "
       "b=1 | -"},
  };
  check(cases);
}

// An objective header without content keeps its sense, so the writer's output of such a
// model reads back the same.
TEST(LpReader, EmptyMaximizeKeepsItsSense) {
  const Case cases[] = {
      {"Maximize / Subject To / c1: x <= 1 / End",
       "unnamed Maximize | x:Real[0,Unbounded] | - | c1: x=1 <= 1"},
      {"Max / Min / x / End", "unnamed Minimize | x:Real[0,Unbounded] | x=1 | -"},
      {"Min / x / Max / End", "unnamed Minimize | x:Real[0,Unbounded] | x=1 | -"},
  };
  check(cases);
}

TEST(LpReader, BoundsAndTypes) {
  const Case cases[] = {
      {"Min / x / Bounds / x free / End",
       "unnamed Minimize | x:Real[Unbounded,Unbounded] | x=1 | -"},
      {"Min / x / Bounds / x FREE / End",
       "unnamed Minimize | x:Real[Unbounded,Unbounded] | x=1 | -"},
      // Only a second word FREE frees a variable: these keep their bounds.
      {"Min / freight / Bounds / freight <= 10 / End",
       "unnamed Minimize | freight:Real[0,10] | freight=1 | -"},
      {"Min / x / Bounds / x >= -2 \\ free of charge / End",
       "unnamed Minimize | x:Real[-2,Unbounded] | x=1 | -"},
      {"Min / x / Bounds / x <= abc / End",
       "error: translation error: Invalid bound value 'abc' in bounds line: x <= abc"},
      {"Min / w + x + y + z / Bounds / -1 <= x <= 1e0 / y >= -inf / z = 2 / w <= inf / End",
       "unnamed Minimize | w:Real[0,inf] x:Real[-1,1] y:Real[-inf,Unbounded] z:Real[2,2] | w=1 "
       "x=1 y=1 z=1 | -"},
      {"Min / x / Bounds / x <= 5 / x >= 1 / End", "unnamed Minimize | x:Real[1,5] | x=1 | -"},
      {"Min / x / General / x / Bounds / x <= 2 / End",
       "unnamed Minimize | x:Integer[0,2] | x=1 | -"},
      {"Min / x + b / Binary / b / End",
       "unnamed Minimize | b:Binary[0,1] x:Real[0,Unbounded] | b=1 x=1 | -"},
      {"Min / b / Generals / b / Binaries / b / End", "unnamed Minimize | b:Binary[0,1] | b=1 | -"},
      // Declared names become variables even when no expression uses them.
      {"Min / Generals / i j / Bounds / r <= 1 / End",
       "unnamed Minimize | i:Integer[0,Unbounded] j:Integer[0,Unbounded] r:Real[0,1] | - | -"},
  };
  check(cases);
}

TEST(LpReader, Failures) {
  const Case cases[] = {
      {"Minimize / x + y", "error: translation error: unexpected rest in LP file:  x + y"},
      {"Min / x / Subject To / x + y / End",
       "error: translation error: No comparison operator found in constraint: x + y"},
      {"Min / x / Subject To / c1: x <= abc / End",
       "error: translation error: Invalid RHS value ' abc' for constraint 'c1: x <= abc'"},
      {"Min / x / Bounds / 3 <= x / End",
       "error: variable name '3' invalid: must start with an alphabetic character."},
      {"Min / x / Bounds / 0 <= x <= 1 <= 2 / End",
       "error: translation error: invalid bounds with '4' parts, expected '2' or '3': 0 <= x <= "
       "1 <= 2"},
      {"Min / x / Bounds / x >= 1 >= 2 / End",
       "error: translation error: invalid bounds with '3' parts, expected '2': x >= 1 >= 2"},
      {"Min / x / Bounds / x / End", "error: translation error: unexpected bounds entry: x"},
      {"Min / x / Generals / x / Bounds / x <= 2.5 / End",
       "error: translation error: Invalid bound for variable 'x'. Is 2.5, expected integer"},
      {"Min / x / Generals / x / Bounds / x >= -0.5 / End",
       "error: translation error: Invalid bound for variable 'x'. Is -0.5, expected integer"},
      {"Min / b / Binaries / b / Bounds / b <= 2 / End",
       "error: translation error: Invalid upper bound for binary variable 'b'. Is 2, expected 1"},
      {"Min / b / Binaries / b / Bounds / b >= nan / End",
       "error: translation error: Invalid lower bound for binary variable 'b'. Is NaN, expected "
       "0"},
      {"Min / x / SOS / s1: x:1 / End", "error: translation error: Unsupported section 's1: x:1'"},
      {"Min / obj: x / obj2: y / End",
       "error: translation error: Multiple objectives found in LP file. Only a single objective "
       "is supported."},
      {"Min / x / Max / y / End",
       "error: translation error: Multiple objectives found in LP file. Only a single objective "
       "is supported."},
      {"Min / x\ty / End", "error: translation error: Unexpected character: \t"},
      {"Min / x / Subject To / : x <= 1 / End",
       "error: constraint name invalid: constraint names cannot be empty strings"},
      {"Min / x / Subject To / c: x <= 1 / c: x >= 0 / End", "error: duplicate constraint name: c"},
  };
  check(cases);
}

// An unnamed row is "c" and its position, unless a row of the text, before or after it, has
// that name: then it takes the first of "c{n}_1", "c{n}_2", ... that no row has. A name given
// twice is still refused.
TEST(LpReader, AutomaticRowNamesStayClearOfTheTextsNames) {
  const Case cases[] = {
      {"Min / x / Subject To / c1: x >= 1 / x + y >= 1 / End",
       "unnamed Minimize | x:Real[0,Unbounded] y:Real[0,Unbounded] | x=1 | "
       "c1: x=1 >= 1 ; c1_1: x=1 y=1 >= 1"},
      {"Min / x / Subject To / x + y >= 1 / c0: x >= 1 / End",
       "unnamed Minimize | x:Real[0,Unbounded] y:Real[0,Unbounded] | x=1 | "
       "c0_1: x=1 y=1 >= 1 ; c0: x=1 >= 1"},
      {"Min / x / Subject To / x >= 1 / y <= 2 / End",
       "unnamed Minimize | x:Real[0,Unbounded] y:Real[0,Unbounded] | x=1 | "
       "c0: x=1 >= 1 ; c1: y=1 <= 2"},
      {"Min / x / Subject To / a: x >= 1 / b: y <= 2 / End",
       "unnamed Minimize | x:Real[0,Unbounded] y:Real[0,Unbounded] | x=1 | "
       "a: x=1 >= 1 ; b: y=1 <= 2"},
      {"Min / x / Subject To / c0: x >= 1 / y <= 2 / c2: x + y <= 3 / End",
       "unnamed Minimize | x:Real[0,Unbounded] y:Real[0,Unbounded] | x=1 | "
       "c0: x=1 >= 1 ; c1: y=1 <= 2 ; c2: x=1 y=1 <= 3"},
      {"Min / x / Subject To / a: x >= 1 / y <= 2 / c1: x + y <= 3 / End",
       "unnamed Minimize | x:Real[0,Unbounded] y:Real[0,Unbounded] | x=1 | "
       "a: x=1 >= 1 ; c1_1: y=1 <= 2 ; c1: x=1 y=1 <= 3"},
      {"Min / x / Subject To / c1: x >= 1 / y <= 2 / c1_1: x + y <= 3 / End",
       "unnamed Minimize | x:Real[0,Unbounded] y:Real[0,Unbounded] | x=1 | "
       "c1: x=1 >= 1 ; c1_2: y=1 <= 2 ; c1_1: x=1 y=1 <= 3"},
      {"Min / x / Subject To / c0: x >= 1 / y <= 2 / c0: x <= 3 / End",
       "error: duplicate constraint name: c0"},
  };
  check(cases);
}

// Constraint lines are split at comparators found in one pass; it must find what searching
// for each comparator on its own finds.
TEST(LpReader, ComparatorsFoundInOnePass) {
  constexpr std::string_view kComparators[] = {"==", "<=", ">=", "=", "<", ">"};
  std::mt19937 rng(7);
  for (int k = 0; k < 20000; ++k) {
    std::string text;
    // Long stretches without comparators too, which are skipped eight bytes at a time.
    for (int n = static_cast<int>(rng() % 40); n > 0; --n) text += "=<>?xy z12+ "[rng() % 12];
    SCOPED_TRACE(text);
    const lp::internal::ComparatorScan scan = lp::internal::scan_comparators(text);
    for (std::size_t c = 0; c < std::size(kComparators); ++c) {
      std::size_t count = 0;
      for (std::size_t at = text.find(kComparators[c]); at != std::string::npos;
           at = text.find(kComparators[c], at + kComparators[c].size())) {
        ++count;
      }
      ASSERT_EQ(scan.count[c], count) << kComparators[c];
      ASSERT_EQ(scan.first[c], text.find(kComparators[c])) << kComparators[c];
    }
  }
}

// Small files of the constructs that LP writers of other tools produce, and of texts that
// once read as another model: each reads as the model it holds or is refused.
TEST(LpReader, FilesReadAsTheModelTheyHold) {
  const Case cases[] = {
      // Text after a header on its line is the section's first line.
      {"Minimize 2 x / Subject To / c: x >= 1 / End",
       "unnamed Minimize | x:Real[0,Unbounded] | x=2 | c: x=1 >= 1"},
      {"Maximize obj: x + y / Subject To c1: x + y <= 4 / Bounds\tx <= 3 / End",
       "unnamed Maximize | x:Real[0,3] y:Real[0,Unbounded] | x=1 y=1 | c1: x=1 y=1 <= 4"},
      {"Min / x / General y / Binaries  b / End \\ a comment",
       "unnamed Minimize | b:Binary[0,1] x:Real[0,Unbounded] y:Integer[0,Unbounded] | x=1 | -"},
      // A header word followed by a colon names a constraint.
      {"Min / x / Subject To / st: x >= 1 / End",
       "unnamed Minimize | x:Real[0,Unbounded] | x=1 | st: x=1 >= 1"},
      // An LP file as other tools write it: lower-case headers, and an empty semi-continuous
      // section after the integers.
      {"\\ written elsewhere / min / obj: x + 2 y / st / c0: x + y >= 1 / bounds / x <= 4 / "
       "general / y / semi-continuous / end",
       "unnamed Minimize | x:Real[0,4] y:Integer[0,Unbounded] | x=1 y=2 | c0: x=1 y=1 >= 1"},
      {"Min / x / Generals / x / semi / End",
       "unnamed Minimize | x:Integer[0,Unbounded] | x=1 | -"},
      {"Min / x / semis / sos1 / SOS2 / SOS / End",
       "unnamed Minimize | x:Real[0,Unbounded] | x=1 | -"},
      // Sections the dialect does not read are refused when they hold anything.
      {"Min / x / Generals / x / semi / y / End",
       "error: translation error: Unsupported section 'y'"},
      {"Min / x / semi-continuous y / End", "error: translation error: Unsupported section 'y'"},
      {"Min / x / SOS2 / s1: x:1 y:2 / End",
       "error: translation error: Unsupported section 's1: x:1 y:2'"},
      {"Min / x / sos1 / s1: x:1 / End", "error: translation error: Unsupported section 's1: x:1'"},
      // Text without a section header holds content no section reads.
      {"Hello world",
       "error: translation error: Unexpected content before first section: Hello "
       "world"},
      {"Minimize a subject to a >= 1",
       "error: translation error: unexpected rest in LP file:  a subject to a >= 1"},
      {"\\ only a comment / ", "unnamed Minimize | - | - | -"},
      // A keyword is never a variable.
      {"Min / x + bin / End",
       "error: translation error: LP files cannot carry the variable name 'bin': it is an LP "
       "keyword"},
      {"Min / x / Generals / x / Semi / End",
       "unnamed Minimize | x:Integer[0,Unbounded] | x=1 | -"},
      {"Min / x + 2 integers / End",
       "error: translation error: LP files cannot carry the variable name 'integers': it is an "
       "LP keyword"},
      {"Min / x + Inf / End",
       "error: translation error: LP files cannot carry the variable name 'Inf': it reads as a "
       "number"},
      // A constraint left without its comparator is blamed on its own text.
      {"Min / x / Subject To / c: x + y <= 2 / Ints / x / End",
       "error: translation error: No comparison operator found in constraint: Ints x"},
      // Names the writer could not write back are refused.
      {"Min / x / Bounds / x(2) <= 3 / End",
       "error: translation error: LP files cannot carry the variable name 'x(2)': it holds a "
       "character other than a letter, a digit or '_'"},
      {"Min / x / Subject To / cap 1: x <= 1 / End",
       "error: translation error: LP files cannot carry the constraint name 'cap 1': it holds "
       "white space or a control character"},
      {"Min / x / Subject To / a<b: x <= 1 / End",
       "error: translation error: LP files cannot carry the constraint name 'a<b': it holds a "
       "comparator"},
      {"\\ Problem name: a\tb / Min / x / End",
       "error: translation error: LP files cannot carry the model name 'a\tb': it holds a control "
       "character or a line separator"},
  };
  check(cases);
}

// A name that runs straight into "(", "[" or "." would read as a product: refused by its whole
// text wherever it stands, as the bounds section always refused it. A blank between keeps
// the product rules.
TEST(LpReader, NamesRunningIntoABracketOrAPoint) {
  const Case cases[] = {
      {"Minimize / obj: 3 x(1) + 2 x(2) / Subject To / c1: x(1) + x(2) >= 1 / End",
       "error: translation error: LP files cannot carry the variable name 'x(1)': it holds a "
       "character other than a letter, a digit or '_'"},
      {"Minimize / obj: 3 x.1 + 2 x.2 / Subject To / c1: x.1 + x.2 >= 1 / End",
       "error: translation error: LP files cannot carry the variable name 'x.1': it holds a "
       "character other than a letter, a digit or '_'"},
      {"Min / y / Subject To / c1: y + x[1] >= 1 / End",
       "error: translation error: LP files cannot carry the variable name 'x[1]': it holds a "
       "character other than a letter, a digit or '_'"},
      {"Min / y / Subject To / c1: 2 t(A)_b >= 1 / End",
       "error: translation error: LP files cannot carry the variable name 't(A)_b': it holds a "
       "character other than a letter, a digit or '_'"},
      {"Min / y / Bounds / x.1 <= 3 / End",
       "error: translation error: LP files cannot carry the variable name 'x.1': it holds a "
       "character other than a letter, a digit or '_'"},
      {"Min / y / Generals / t(A)_b / End",
       "error: translation error: LP files cannot carry the variable name 't(A)_b': it holds a "
       "character other than a letter, a digit or '_'"},
      {"Min / y / Binaries / c_u_Feas(A)_ / End",
       "error: translation error: LP files cannot carry the variable name 'c_u_Feas(A)_': it "
       "holds a character other than a letter, a digit or '_'"},
      {"Min / 3 x (1) + 2 x .5 / End", "unnamed Minimize | x:Real[0,Unbounded] | x=4 | -"},
      {"Min / 2(x + y) + 2 x 3 / End",
       "unnamed Minimize | x:Real[0,Unbounded] y:Real[0,Unbounded] | x=8 y=2 | -"},
      {"Min / x_1 + 2 y2_b / Subject To / c_1(a): x_1 >= 1 / End",
       "unnamed Minimize | x_1:Real[0,Unbounded] y2_b:Real[0,Unbounded] | x_1=1 y2_b=2 | "
       "c_1(a): x_1=1 >= 1"},
  };
  check(cases);
}

// A caret the dialect would skip and a bracket without its partner are refused wherever they
// stand; powers and groups that apply read as before.
TEST(LpReader, CaretsAndBracketsThatCannotApply) {
  const Case cases[] = {
      {"Min / obj: (x + y)^2 / End",
       "error: translation error: LP text cannot be read at '(x + y)^2': a caret (^) raises "
       "only the number or variable right before it, once"},
      {"Min / x^2^2 / End",
       "error: translation error: LP text cannot be read at 'x^2^2': a caret (^) raises only "
       "the number or variable right before it, once"},
      {"Min / x / Subject To / c: x + (y >= 1 / End",
       "error: translation error: LP text cannot be read at 'x + (y': '(' is never closed"},
      {"Min / x / Subject To / c: ) x ( <= 1 / End",
       "error: translation error: LP text cannot be read at ') x (': ')' closes no '('"},
      {"Min / 2^3 x + b^2 / Binaries / b / End",
       "unnamed Minimize | b:Binary[0,1] x:Real[0,Unbounded] | b=1 x=8 | -"},
      // (" / " separates lines here.)
      {"Min / x / Subject To / c: 2 ( 3 ( x + y ) + 1 ) - [ 4 x ]/2 <= 1 / End",
       "unnamed Minimize | x:Real[0,Unbounded] y:Real[0,Unbounded] | x=1 | c: x=4 y=6 <= -1"},
  };
  check(cases);
}

// Every word that starts a header, in any case, is refused as a variable; words that only
// resemble one are names.
TEST(LpReader, KeywordsAreNoVariables) {
  for (const char* word :
       {"bin",     "Binaries", "BINARY",   "bound",    "bounds",   "end",  "gen",
        "general", "generals", "Integer",  "Integers", "lazy",     "max",  "maximize",
        "maximum", "min",      "minimize", "minimum",  "scenario", "semi", "semis",
        "sos",     "sos1",     "sos2",     "st",       "subject",  "such", "user"}) {
    SCOPED_TRACE(word);
    Result<core::Model> m =
        LpTranslator::translate(lines("Min / x + 2 " + std::string(word) + " / End"));
    ASSERT_FALSE(m.has_value());
    EXPECT_EQ(m.error().display(), "translation error: LP files cannot carry the variable name '" +
                                       std::string(word) + "': it is an LP keyword");
  }
  for (const char* word :
       {"integer2", "ints", "gens", "bins", "binarys", "ends", "minimise", "sos3", "users", "to"}) {
    SCOPED_TRACE(word);
    EXPECT_TRUE(LpTranslator::translate(lines("Min / x + 2 " + std::string(word) + " / End")));
  }
}

TEST(LpReader, ParsedContent) {
  Result<ParsedLp> p = lp::reader::parse(
      lines("Max / 3 x / st / c: x + y >= 2 / x <= 1 / bounds / y free / bin / b / End"));
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->sense, types::Sense::Maximize);
  EXPECT_EQ(p->objective.size(), 2u);
  ASSERT_EQ(p->constraints.size(), 2u);
  EXPECT_EQ(p->constraints[0].name, "c");
  EXPECT_EQ(p->constraints[0].comparator, types::Comparator::Ge);
  EXPECT_EQ(p->constraints[1].name, std::nullopt);
  EXPECT_EQ(p->constraints[1].rhs, 1.0);
  EXPECT_EQ(p->bounds.at("y"), std::make_pair(LpBoundSide(core::Bound::unbounded()),
                                              LpBoundSide(core::Bound::unbounded())));
  EXPECT_EQ(p->variables, (std::vector<std::string>{"x", "y", "b"}));
  EXPECT_EQ(p->binaries, (decltype(p->binaries){"b"}));
}

// The stages hold every side as tokens, while the translator evaluates plain sums as it
// reads: both give the same model, or the same failure.
TEST(LpReader, StagesReadAsTheTranslator) {
  std::vector<std::string> texts = {
      testing::fixture("demo.lp"),
      testing::fixture("sections.lp"),
      lines("Max / obj: 2 x + 3 y ^ 2 - [ x * y ] / 2 + 4 / st / c1: x + y <= 4 / "
            "c2: ( x + 1 ) ( y - 1 ) >= 0 / Bounds / y <= 3 / Generals / y / End"),
      lines("Min / x + x - 2 x + 0 y + 1e999 z / st / c: 0 x + 3 >= 1 / End"),
      lines("Min / x / Binaries / x / Bounds / x <= 2 / End"),
      lines("Min / x / st / c: x <= 1 / c: x >= 0 / End"),
      lines("Min / x / st / x <= 1 / c0: x >= 0 / End"),
      lines("Min / x ^ 3 / End"),
  };
  // Long sides, plain up to a last term that is not, past the batches names are entered in.
  const char* tails[] = {"", " + x1 ^ 2", " + ( x2 + x3 )", " + x4 x5", " + 1e999 x6"};
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> var(0, 150);
  for (const char* tail : tails) {
    std::string side;
    for (int k = 0; k < 200; ++k) {
      side +=
          (k % 3 == 0 ? " - " : " + ") + std::to_string(k % 7) + " x" + std::to_string(var(rng));
    }
    texts.push_back("Min\n obj:" + side + tail + "\nSubject To\n c:" + side + tail +
                    " <= 1\nEnd\n");
  }
  // The debug text down to the float bits, without the environment's number.
  const auto shown = [](const core::Expression& e) {
    std::string text = e.debug();
    const std::size_t from = text.find("envidx");
    return text.erase(from, text.find(',', from) - from);
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const Result<core::Model> read = LpTranslator::translate(text);
    Result<ParsedLp> parsed = lp::reader::parse(text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().display();
    const Result<core::Model> built = lp::reader::build_model(std::move(*parsed));
    ASSERT_EQ(read.has_value(), built.has_value());
    if (!read) {
      EXPECT_EQ(built.error().display(), read.error().display());
      continue;
    }
    EXPECT_EQ(testing::describe(*built), testing::describe(*read));
    EXPECT_EQ(shown(built->objective), shown(read->objective));
    for (const auto& [key, c] : read->constraints) {
      EXPECT_EQ(shown(built->constraints[key].lhs), shown(c.lhs)) << key;
    }
  }
}

// A record made by hand may name in its sides what its variables lack, or list a variable
// twice: the environment's failures.
TEST(LpReader, RecordsMadeByHand) {
  ParsedLp p;
  p.variables = {"x", "y"};
  p.objective = {LpToken::of_name("x"), LpToken::of(LpTokenKind::Plus), LpToken::of_name("z")};
  Result<core::Model> m = lp::reader::build_model(p);
  ASSERT_FALSE(m.has_value());
  EXPECT_EQ(m.error().kind(), ErrorKind::VariableNotExisting);

  p.objective = {LpToken::of_name("y")};
  p.variables = {"y", "x", "y"};
  m = lp::reader::build_model(p);
  ASSERT_FALSE(m.has_value());
  EXPECT_EQ(m.error().kind(), ErrorKind::VariableExists);

  p.variables = {"y", "x"};
  m = lp::reader::build_model(p);
  ASSERT_TRUE(m.has_value()) << m.error().display();
  EXPECT_EQ(testing::describe(*m),
            "unnamed Minimize | x:Real[0,Unbounded] y:Real[0,Unbounded] | y=1 | -");
}

}  // namespace
}  // namespace zelkmodel::translate
