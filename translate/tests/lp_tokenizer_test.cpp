// The LP tokenizer, through a compact text of its tokens: numbers in the shared number
// text, names as written, "(" and ")" for the parentheses.
#include <gtest/gtest.h>

#include <string>

#include "zelkmodel/translate/lp_token.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::translate {
namespace {

std::string shown(std::string_view text) {
  Result<std::vector<LpToken>> tokens = lp::tokenizer::tokenize(text);
  if (!tokens) return "error: " + tokens.error().display();
  std::string out;
  for (const LpToken& t : *tokens) {
    if (!out.empty()) out += ' ';
    switch (t.kind) {
      case LpTokenKind::Number:
        out += types::number_text(t.number);
        break;
      case LpTokenKind::Name:
        out += t.name;
        break;
      case LpTokenKind::Plus:
        out += '+';
        break;
      case LpTokenKind::Minus:
        out += '-';
        break;
      case LpTokenKind::Star:
        out += '*';
        break;
      case LpTokenKind::Caret:
        out += '^';
        break;
      case LpTokenKind::LParen:
        out += '(';
        break;
      case LpTokenKind::RParen:
        out += ')';
        break;
    }
  }
  return out;
}

TEST(LpTokenizer, Tokens) {
  struct Case {
    const char* text;
    const char* tokens;
  };
  const Case cases[] = {
      {"", ""},
      {"3 x^2", "3 x ^ 2"},
      {"-2.5*y_1+z", "- 2.5 * y_1 + z"},
      // A blank keeps a name apart from a point or a bracket: then they multiply.
      {"x .1", "x 0.1"},
      {"x (1)", "x ( 1 )"},
      {"2(x + y)", "2 ( x + y )"},
      {"x_1 y2_b", "x_1 y2_b"},
      {"x2y", "x2y"},
      // Numbers may carry an exponent; a lone exponent is a name.
      {"2e5", "200000"},
      {"1e-05 x", "0.00001 x"},
      {"2.5E+3", "2500"},
      {"e5", "e5"},
      {"2e", "2 e"},
      {"2e+x", "2 e + x"},
      {"3ex", "3 ex"},
      // Unicode letters and digits make names.
      {"\u00e9t\u00e9\u0663 \u24b6", "\u00e9t\u00e9\u0663 \u24b6"},
      // Square brackets: halved with "/ 2", white space allowed around the slash.
      {"[ 8 x * y ] / 2", "( 0.5 * ( 8 x * y ) )"},
      {"[x]\t/\u00a02", "( 0.5 * ( x ) )"},
      {"[ 8 x * y ]", "( 8 x * y )"},
      {"[ x ] / 2 3", "( 0.5 * ( x ) ) 3"},
      {"[ x ]/2-y", "( 0.5 * ( x ) ) - y"},
      {"[ ] / 2 + x", "( 0.5 * ( ) ) + x"},
      // Carets that apply and groups that close read as before.
      {"2^3 x", "2 ^ 3 x"},
      {"b^2 + x ^ 2", "b ^ 2 + x ^ 2"},
      {"( ( x ) + [ y * z ] / 2 )", "( ( x ) + ( 0.5 * ( y * z ) ) )"},
      {"[ ( x + y ) * z ] / 2", "( 0.5 * ( ( x + y ) * z ) )"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(shown(c.text), c.tokens);
  }
}

TEST(LpTokenizer, Failures) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"x\ty", "translation error: Unexpected character: \t"},
      {"[ 8 x * y ] / 3", "translation error: Unexpected character: /"},
      {"[ x ] /", "translation error: Unexpected character: /"},
      {"[ x / 2 ]", "translation error: Unexpected character: /"},
      {"_x", "translation error: Unexpected character: _"},
      {"x ~y", "translation error: Unexpected character: ~"},
      {"x \xff", "translation error: Unexpected character: \ufffd"},
      {"1.2.3 x", "translation error: Invalid number: 1.2.3"},
      {". x", "translation error: Invalid number: ."},
      {"1..2e3", "translation error: Invalid number: 1..2e3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(shown(c.text), std::string("error: ") + c.error);
  }
}

// A name that runs straight into "(", "[" or "." is one the dialect cannot hold (it would read
// as a product): refused, naming it whole as written.
TEST(LpTokenizer, NamesRunningIntoABracketOrAPointAreRefused) {
  struct Case {
    const char* text;
    const char* name;
  };
  const Case cases[] = {
      {"3 x(1) + 2 x(2)", "x(1)"},
      {"x.1", "x.1"},
      {"x[1]", "x[1]"},
      {"flow.a", "flow.a"},
      {"t(A)_b", "t(A)_b"},
      {"c_u_Feas(A)_ + y", "c_u_Feas(A)_"},
      {"x(1,2)^2", "x(1,2)"},
      {"x(a-b) - y", "x(a-b)"},
      {"(2 x(1))", "x(1)"},
      {"[ x.1 * y ] / 2", "x.1"},
      {"[ x[1] * y ] / 2", "x[1]"},
      {"y x.", "x."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(shown(c.text), std::string("error: translation error: LP files cannot carry the "
                                         "variable name '") +
                                 c.name +
                                 "': it holds a character other than a letter, a digit or '_'");
  }
}

// A caret the dialect would skip (its exponent then read as a factor) and a bracket without
// its partner are refused, quoting the text around them.
TEST(LpTokenizer, CaretsAndBracketsThatCannotApplyAreRefused) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"(x + y)^2",
       "at '(x + y)^2': a caret (^) raises only the number or variable right "
       "before it, once"},
      {"x^2^2",
       "at 'x^2^2': a caret (^) raises only the number or variable right before it, "
       "once"},
      {"3 ^ 2 ^ 2 x",
       "at '3 ^ 2 ^ 2 x': a caret (^) raises only the number or variable right "
       "before it, once"},
      {"[ x * y ] / 2 ^ 2",
       "at '[ x * y ] / 2 ^ 2': a caret (^) raises only the number or "
       "variable right before it, once"},
      {"x * ^ 2",
       "at 'x * ^ 2': a caret (^) raises only the number or variable right before "
       "it, once"},
      {") x (", "at ') x (': ')' closes no '('"},
      {"x + (y", "at 'x + (y': '(' is never closed"},
      {"( ( x )", "at '( ( x )': '(' is never closed"},
      {"x ] y", "at 'x ] y': ']' closes no '['"},
      {"[ x", "at '[ x': '[' is never closed"},
      {"[ ( x ] )", "at '[ ( x ] )': '(' is never closed"},
      {"[ x ) ]", "at '[ x ) ]': ')' closes no '('"},
      {"[ a [ b ] c",
       "at '[ a [ b ] c': '[' is never closed: a square-bracket group ends at "
       "its first ']'"},
      // The quote is the text around the fault, cut at blanks, or at characters within a
      // long word.
      {"a1 + a2 + a3 + a4 + a5 + a6 + \u00e9 ) + a7 + a8 + a9 + a10 + a11 + a12",
       "at '+ a4 + a5 + a6 + \u00e9 ) + a7 + a8 + a9 +': ')' closes no '('"},
      {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"
       "\u00e9\u00e9x)",
       "at '\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9x)': ')' closes no '('"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(shown(c.text),
              std::string("error: translation error: LP text cannot be read ") + c.error);
  }
}

// Deep nesting comes from the input: it must not recurse.
TEST(LpTokenizer, DeepBracketsDoNotRecurse) {
  const std::string text = std::string(200000, '(') + "x" + std::string(200000, ')');
  Result<std::vector<LpToken>> tokens = lp::tokenizer::tokenize(text);
  ASSERT_TRUE(tokens.has_value());
  EXPECT_EQ(tokens->size(), text.size());
  EXPECT_FALSE(lp::tokenizer::tokenize(std::string(200000, '[')).has_value());
}

}  // namespace
}  // namespace zelkmodel::translate
