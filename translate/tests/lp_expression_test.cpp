// Building expressions from LP tokens. The builder gathers terms in flat lists for speed; a
// plain term-by-term evaluation with the core's operations serves as the reference, down to
// the part presence and float bits its debug text shows.
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include "model/lp/lp_internal.hpp"
#include "test_support.hpp"
#include "zelkmodel/core/ops/vref.hpp"
#include "zelkmodel/translate/lp_reader.hpp"
#include "zelkmodel/translate/lp_translator.hpp"

namespace zelkmodel::translate {
namespace {

using core::ArcEnv;
using core::Expression;
using core::Vtype;
using testing::Terms;

// x, y, z Real; i Integer; b, c Binary; s Spin; "~b" the twin of b.
ArcEnv environment() {
  ArcEnv env;
  for (const char* n : {"x", "y", "z"}) EXPECT_TRUE(env.insert(n, Vtype::Real, std::nullopt));
  EXPECT_TRUE(env.insert("i", Vtype::Integer, std::nullopt));
  const core::VarRef b = *env.insert("b", Vtype::Binary, std::nullopt);
  EXPECT_TRUE(env.insert("c", Vtype::Binary, std::nullopt));
  EXPECT_TRUE(env.insert("s", Vtype::Spin, std::nullopt));
  EXPECT_TRUE(env.insert_inverted(b));
  return env;
}

std::vector<LpToken> tokens_of(std::string_view text) {
  Result<std::vector<LpToken>> tokens = lp::tokenizer::tokenize(text);
  EXPECT_TRUE(tokens.has_value()) << text;
  return tokens.value_or(std::vector<LpToken>{});
}

// Term by term with the core's operations, groups nested.
Expression reference(std::span<const LpToken> t, const ArcEnv& env) {
  Expression sum(env);
  Expression term(env, 1.0);
  bool received = false;
  const auto caret_number = [&](std::size_t i) {
    return i + 2 < t.size() && t[i + 1].kind == LpTokenKind::Caret &&
           t[i + 2].kind == LpTokenKind::Number;
  };
  for (std::size_t i = 0; i < t.size(); ++i) {
    switch (t[i].kind) {
      case LpTokenKind::Number:
        if (caret_number(i)) {
          term.mul_assign(std::pow(t[i].number, t[i + 2].number));
          i += 2;
        } else {
          term.mul_assign(t[i].number);
        }
        received = true;
        break;
      case LpTokenKind::Name: {
        const core::VarRef v = *env.lookup(t[i].name);
        if (caret_number(i)) {
          EXPECT_TRUE(term.mul_assign(*core::ops::vref::pow(v, 2)));
          i += 2;
        } else {
          EXPECT_TRUE(term.mul_assign(v));
        }
        received = true;
        break;
      }
      case LpTokenKind::Plus:
      case LpTokenKind::Minus:
        if (received) {
          EXPECT_TRUE(sum.add_assign(term));
        }
        term = Expression(env, t[i].kind == LpTokenKind::Plus ? 1.0 : -1.0);
        received = false;
        break;
      case LpTokenKind::LParen: {
        std::size_t depth = 1;
        std::size_t j = i + 1;
        for (; j < t.size(); ++j) {
          if (t[j].kind == LpTokenKind::LParen) ++depth;
          if (t[j].kind == LpTokenKind::RParen && --depth == 0) break;
        }
        EXPECT_TRUE(term.mul_assign(reference(t.subspan(i + 1, j - i - 1), env)));
        received = true;
        i = j;
        break;
      }
      default:
        break;
    }
  }
  if (received) {
    EXPECT_TRUE(sum.add_assign(term));
  }
  return sum;
}

TEST(LpExpression, MatchesTermByTermEvaluation) {
  const ArcEnv env = environment();
  const char* texts[] = {
      "",
      "5",
      "- 5",
      "3 x^2",
      "x ^ 2",
      "b^2",
      "s^2",
      "2^3 x",
      "[ 8 x * y ] / 2",
      "x +",
      "x - + y",
      "- - y",
      "2 x 3",
      "2 ( 3 ( x + y ) + b ) y",
      "x - x",
      "x y - x y",
      "x y z - x y z",
      "x y 0",
      "x y z 0",
      "x y 0 z",
      "0 x",
      "x 0",
      "b b",
      "b x b",
      "s s",
      "s x s",
      "x x x",
      "i i",
      "b c b",
      "( x + 1 ) ( x - 1 )",
      "( ( x ) )",
      "[ 2 x * y + 3 y * z + x * x ] / 2 + 4 x - 5",
      "1e-200 x 1e-200 y",
      "1e999 x",
      "x 1e999",
      "x 1e999 y",
      "0 1e999 x",
      "x 0 1e999",
      "10 ^ 400 x y",
      "( ) x",
      "x ( y + z ) z",
      "b ( b + c ) - s ( s + 1 )",
      "1e200 1e200 x^2",
      "x 1e200 1e200 y^2",
      "b 1e200 1e200 b^2",
      "1e200 1e200 0 i^2",
      "1e200 1e200 x x",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    Result<Expression> built = lp::reader::build_expression(tokens_of(text), env);
    ASSERT_TRUE(built.has_value()) << built.error().display();
    EXPECT_EQ(built->debug(), reference(tokens_of(text), env).debug());
  }
  // The twin cannot be written in LP text, but its rules hold for tokens made otherwise.
  std::vector<LpToken> twin = {LpToken::of_number(3), LpToken::of_name("b"), LpToken::of_name("~b"),
                               LpToken::of(LpTokenKind::Plus), LpToken::of_name("~b")};
  Result<Expression> built = lp::reader::build_expression(twin, env);
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(built->debug(), reference(twin, env).debug());
}

// Pieces joined by blanks, with each ")" that would close no group left out and every "("
// closed at the end: the tokenizer refuses brackets without their partner.
template <class Piece>
std::string balanced_text(std::mt19937& rng, Piece next) {
  std::uniform_int_distribution<int> length(1, 20);
  std::string text;
  int depth = 0;
  for (int n = length(rng); n > 0; --n) {
    const std::string piece = next();
    if (piece == ")" && depth == 0) continue;
    depth += piece == "(" ? 1 : piece == ")" ? -1 : 0;
    text += piece + " ";
  }
  for (; depth > 0; --depth) text += ") ";
  return text;
}

// Random products and sums of every kind of factor, numbers that overflow and underflow
// among them, against the same reference.
TEST(LpExpression, RandomTextsMatchTermByTermEvaluation) {
  const ArcEnv env = environment();
  const char* pieces[] = {"x",   "y",     "z",      "i",     "b",   "c",   "s", "x^2",
                          "b^2", "s^2",   "i^2",    "0",     "2",   "-",   "+", "(",
                          ")",   "1e200", "1e-200", "1e999", "0.5", "3^2", "*"};
  std::mt19937 rng(17);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
  for (int k = 0; k < 5000; ++k) {
    const std::string text = balanced_text(rng, [&] { return std::string(pieces[piece(rng)]); });
    SCOPED_TRACE(text);
    Result<Expression> built = lp::reader::build_expression(tokens_of(text), env);
    ASSERT_TRUE(built.has_value()) << built.error().display();
    ASSERT_EQ(built->debug(), reference(tokens_of(text), env).debug());
  }
}

// A product stays one monomial while its factors keep it so (numbers, variables and groups
// of one term) and the builder multiplies those in itself; a factor that does not (a zero,
// an overflow, a spin, a group of other terms) hands the rest to the core midway. Chains
// long enough to pass the builder's hashed path for repeated binaries, against the same
// reference.
TEST(LpExpression, RandomChainsOfFactorsMatchTermByTermEvaluation) {
  const ArcEnv env = environment();
  const char* keep[] = {
      "x",           "y",          "i",     "b",         "c",         "2",
      "-1",          "0.5",        "1e200", "1e-200",    "( x )",     "( 2 y )",
      "( - i )",     "( b )",      "( c )", "( x + x )", "( ( b ) )", "( 1e-200 c )",
      "( 3 x - x )", "( 1e200 y )"};
  const char* leave[] = {"0",     "1e999",   "s",       "x^2",       "b^2",       "( 3 )",
                         "( s )", "( x y )", "( 0 x )", "( x + 1 )", "( x - x )", "( 1e999 x )"};
  std::mt19937 rng(29);
  std::uniform_int_distribution<std::size_t> kept(0, std::size(keep) - 1);
  std::uniform_int_distribution<std::size_t> left(0, std::size(leave) - 1);
  std::uniform_int_distribution<int> length(1, 60);
  for (int k = 0; k < 2000; ++k) {
    std::string text;
    for (int term = rng() % 3; term >= 0; --term) {
      text += rng() % 2 == 0 ? "+ " : "- ";
      for (int n = length(rng); n > 0; --n) {
        text += std::string(rng() % 40 == 0 ? leave[left(rng)] : keep[kept(rng)]) + " ";
      }
    }
    SCOPED_TRACE(text);
    Result<Expression> built = lp::reader::build_expression(tokens_of(text), env);
    ASSERT_TRUE(built.has_value()) << built.error().display();
    ASSERT_EQ(built->debug(), reference(tokens_of(text), env).debug());
  }
}

// Whole LP texts take the reader's own path (names resolved through a table, plain sums
// summed directly); objective and constraint sides still equal the reference.
TEST(LpExpression, ReaderMatchesTermByTermEvaluation) {
  const char* pieces[] = {"x", "y", "z", "i", "b",     "c",      "x^2",   "b^2", "i^2", "0", "2",
                          "-", "+", "(", ")", "1e200", "1e-200", "1e999", "0.5", "3^2", "*"};
  const char* factors[] = {"x", "y", "b", "i", "0", "2.5", "1e-200", "*"};
  std::mt19937 rng(41);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
  std::uniform_int_distribution<std::size_t> factor(0, std::size(factors) - 1);
  for (int k = 0; k < 3000; ++k) {
    const std::string text = balanced_text(rng, [&] {
      if (k % 2 == 0) return std::string(pieces[piece(rng)]);
      // mostly plain sums, the common case
      return std::string(rng() % 3 == 0 ? "- " : "+ ") + factors[factor(rng)] + " " +
             factors[factor(rng)];
    });
    const std::string lp = "Minimize\n obj: " + text + "x y z i b c\nSubject To\n r: " + text +
                           "<= 1\nBinaries\n b c\nGenerals\n i\nEnd";
    SCOPED_TRACE(lp);
    Result<core::Model> m = LpTranslator::translate(lp);
    ASSERT_TRUE(m.has_value()) << m.error().display();
    const Expression objective = reference(tokens_of(text + "x y z i b c"), m->env());
    ASSERT_EQ(m->objective.debug(), objective.debug());
    const core::Constraint& built = m->constraints.begin()->second;
    Result<core::Constraint> expected = core::Constraint::create(
        reference(tokens_of(text), m->env()), types::Comparator::Le, 1.0, "r");
    ASSERT_TRUE(expected.has_value());
    ASSERT_EQ(built.lhs.debug(), expected->lhs.debug());
    ASSERT_EQ(std::bit_cast<std::uint64_t>(built.rhs), std::bit_cast<std::uint64_t>(expected->rhs));
  }
}

// Long products collapse repeated binaries; the reference agrees.
TEST(LpExpression, LongProducts) {
  ArcEnv env;
  std::string text = "2";
  for (int k = 0; k < 300; ++k) {
    ASSERT_TRUE(env.insert("b" + std::to_string(k), Vtype::Binary, std::nullopt));
    ASSERT_TRUE(env.insert("r" + std::to_string(k), Vtype::Real, std::nullopt));
  }
  for (int round = 0; round < 2; ++round) {
    for (int k = 0; k < 300; k += 1 + round)
      text += " b" + std::to_string(k) + " r" + std::to_string(k % 7);
  }
  Result<Expression> built = lp::reader::build_expression(tokens_of(text), env);
  ASSERT_TRUE(built.has_value()) << built.error().display();
  EXPECT_EQ(built->debug(), reference(tokens_of(text), env).debug());
  ASSERT_TRUE(built->higher_order_part().has_value());
  EXPECT_EQ(built->higher_order_part()->degree(), 300u + 450u);
}

TEST(LpExpression, Values) {
  const ArcEnv env = environment();
  struct Case {
    const char* text;
    Terms terms;
  };
  const Case cases[] = {
      {"", {}},
      {"3 x^2", {{"x*x", 3}}},
      {"b^2", {{"b", 1}}},
      {"s^2 + x", {{"", 1}, {"x", 1}}},
      {"2^3 x", {{"x", 8}}},
      {"[ 8 x * y ] / 2", {{"x*y", 4}}},
      {"[ ] / 2 + x", {{"x", 1}}},
      {"x - + y", {{"x", 1}, {"y", 1}}},
      {"- - y", {{"y", -1}}},
      {"2 x 3", {{"x", 6}}},
      // Groups nest as arithmetic does.
      {"2 ( 3 ( x + y ) + b ) y", {{"x*y", 6}, {"y*y", 6}, {"y*b", 2}}},
      {"( x ( y + 1 ) - z ) 2", {{"x*y", 2}, {"x", 2}, {"z", -2}}},
      {"x y z", {{"x*y*z", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<Expression> e = lp::reader::build_expression(tokens_of(c.text), env);
    ASSERT_TRUE(e.has_value()) << e.error().display();
    EXPECT_EQ(testing::terms(*e), c.terms);
  }
}

TEST(LpExpression, Failures) {
  const ArcEnv env = environment();
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"x^3",
       "translation error: LP files do not support powering a variable with a power != 2.0, "
       "is '3' a number after the caret (^) symbol"},
      {"x^2.5",
       "translation error: LP files do not support powering a variable with a power != 2.0, "
       "is '2.5' a number after the caret (^) symbol"},
      {"x^y", "translation error: expected a number after the caret (^) symbol"},
      {"x^", "translation error: expected a number after the caret (^) symbol"},
      {"2 ^ ( 3 )", "translation error: expected a number after the caret (^) symbol"},
      {"( x ^ ) y", "translation error: expected a number after the caret (^) symbol"},
      {"x + w", "variable does not exist: w"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<Expression> e = lp::reader::build_expression(tokens_of(c.text), env);
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error().display(), c.error);
  }
}

// k sums of two terms multiplied: "( a0 + b0 ) ( a1 + b1 ) ...", 2^k terms when expanded.
std::string product_of_sums(int k, const ArcEnv& env) {
  std::string text;
  for (int i = 0; i < k; ++i) {
    const std::string a = "a" + std::to_string(i);
    const std::string b = "b" + std::to_string(i);
    for (const std::string& name : {a, b}) {
      if (!env.lookup(name)) {
        EXPECT_TRUE(env.insert(name, Vtype::Real, std::nullopt));
      }
    }
    text += "( " + a + " + " + b + " ) ";
  }
  return text;
}

// `prefix` then the names `name`0 ... `name`(n-1) joined by `join`, each a Real variable
// of `env`.
std::string names(std::string prefix, std::string_view name, int n, std::string_view join,
                  const ArcEnv& env) {
  for (int i = 0; i < n; ++i) {
    const std::string v = std::string(name) + std::to_string(i);
    if (!env.lookup(v)) {
      EXPECT_TRUE(env.insert(v, Vtype::Real, std::nullopt));
    }
    prefix += (i == 0 ? "" : std::string(join)) + v;
  }
  return prefix;
}

constexpr const char* kRefused =
    "translation error: LP text too large: its products expand into more than 200000 term "
    "entries, the budget of its size (40 entries per byte, at least 200000)";

// Each product is counted before it is made by the entries it can write (a term of degree d
// is d + 1 entries), from the sizes its operands have: the product that would take the
// total past the budget, 2 * 10^5 entries for short inputs, is refused. Products that stay
// below keep their value.
TEST(LpExpression, ProductsBeyondTheBudgetAreRefused) {
  const ArcEnv env = environment();
  // 19 groups "( b + 1 )" stay two terms when multiplied out (b is binary): cheap, however
  // many there are.
  std::string cheap;
  for (int k = 0; k < 19; ++k) cheap += "( b + 1 ) ";
  // 19 groups of two monomials of degree 10: 2^19 terms of degree 190 at the end.
  std::string long_monomials;
  for (int g = 0; g < 19; ++g) {
    const std::string a = "a" + std::to_string(g) + "_";
    const std::string b = "b" + std::to_string(g) + "_";
    long_monomials += names(names("( ", a, 10, " ", env) + " + ", b, 10, " ", env) + " ) ";
  }
  struct Case {
    std::string text;
    bool built;
  };
  const Case cases[] = {
      {product_of_sums(23, env), false},
      {"( " + product_of_sums(20, env) + ") + x", false},
      // Products of several terms count together: one of these is below the budget, three
      // are not.
      {product_of_sums(12, env) + "+ " + product_of_sums(12, env) + "+ " + product_of_sums(12, env),
       false},
      {product_of_sums(12, env), true},
      {long_monomials, false},
      // A bracket times many variables rewrites every term once per variable, each longer.
      {names(names("( ", "x", 1000, " + ", env) + " ) ", "y", 1000, " ", env), false},
      // The entries of one term growing: (1 + 2 + ... + 1000) entries pass the budget.
      {names("( x ) ", "y", 1000, " ", env), false},
      {names("1e999 ", "y", 1000, " ", env), false},
      {names("( x ) ", "y", 500, " ", env), true},
      // 630 bracketed factors write 199,395 entries, 631 write 200,027.
      {names("( ", "y", 630, " ) ( ", env) + " )", true},
      {names("( ", "y", 631, " ) ( ", env) + " )", false},
      {names("1e999 ", "y", 500, " ", env), true},
      {cheap + "+ " + cheap + "+ " + cheap, true},
      {product_of_sums(10, env), true},
      {"( x + 1 ) ( x - 1 ) ( y + z )", true},
      {names("2 ( ", "y", 12, " + ", env) + " ) x y", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 200));
    Result<Expression> e = lp::reader::build_expression(tokens_of(c.text), env);
    if (!c.built) {
      ASSERT_FALSE(e.has_value());
      EXPECT_EQ(e.error().display(), kRefused);
    } else {
      ASSERT_TRUE(e.has_value()) << e.error().display();
      EXPECT_EQ(e->debug(), reference(tokens_of(c.text), env).debug());
    }
  }
  Result<Expression> ten = lp::reader::build_expression(tokens_of(product_of_sums(10, env)), env);
  ASSERT_TRUE(ten.has_value());
  EXPECT_EQ(ten->higher_order_part()->size(), 1024u);
}

// The budget grows with the text: a product of two brackets of 250 terms reads (1.9 * 10^5
// entries), one of 300 (2.7 * 10^5) only within a text of more than 7,000 bytes, and a few
// hundred bytes of nested sums are refused before their products fill memory.
TEST(LpExpression, TheBudgetFollowsTheText) {
  const ArcEnv env = environment();
  const auto square = [&](int n) {
    return names("( ", "x", n, " + ", env) + " )" + names("( ", "y", n, " + ", env) + " )";
  };
  Result<core::Model> read = LpTranslator::translate("Maximize\n obj: " + square(250) + "\nEnd");
  ASSERT_TRUE(read.has_value()) << read.error().display();
  EXPECT_EQ(read->objective.quadratic_part()->num_terms(), 62500u);
  Result<core::Model> refused = LpTranslator::translate("Maximize\n obj: " + square(300) + "\nEnd");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().display(), kRefused);
  const std::string longer = "Maximize\n obj: " + square(300) +
                             "\nSubject To\n c: " + names("", "z", 1000, " + ", env) + " >= 1\nEnd";
  ASSERT_GT(longer.size(), 7000u);
  EXPECT_TRUE(LpTranslator::translate(longer).has_value());

  std::string bomb = "Maximize\n obj:";
  for (int i = 0; i < 23; ++i) {
    bomb += " ( a" + std::to_string(i) + " + b" + std::to_string(i) + " )";
  }
  bomb += "\nEnd";
  ASSERT_LT(bomb.size(), 400u);
  refused = LpTranslator::translate(bomb);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().display(), kRefused);
}

// A group that nothing but its sign multiplies joins its level as it lies: a fully
// bracketed sum reads at any depth, left-deep, right-deep or balanced, with any signs, as
// the plain sum of its terms, and no product of it counts against the budget.
TEST(LpExpression, NestedSumsReadAtAnyDepth) {
  const ArcEnv env = environment();
  const int n = 5000;
  const std::string plain = names("", "v", n, " + ", env);
  std::string left = "v0";
  std::string right = "v0";
  std::string right_minus = "v0";
  std::string alternating = "v0";
  std::string closing;
  for (int i = 1; i < n; ++i) {
    const std::string v = "v" + std::to_string(i);
    left = "(" + left + " + " + v + ")";
    right += " + ( " + v;
    right_minus += " - ( " + v;
    alternating += (i % 2 == 1 ? " - " : " + ") + v;
    closing += " )";
  }
  right += closing;
  right_minus += closing;
  const std::function<std::string(int, int)> balanced = [&](int a, int b) -> std::string {
    if (b - a == 1) return "v" + std::to_string(a);
    const int m = (a + b) / 2;
    return "( " + balanced(a, m) + " + " + balanced(m, b) + " )";
  };
  const std::string sum = lp::reader::build_expression(tokens_of(plain), env)->debug();
  for (const std::string& text : {left, right, balanced(0, n), "( ( " + left + " ) ) * + 0"}) {
    SCOPED_TRACE(text.substr(0, 60));
    Result<Expression> e = lp::reader::build_expression(tokens_of(text), env);
    ASSERT_TRUE(e.has_value()) << e.error().display();
    EXPECT_EQ(e->debug(), sum);
  }
  Result<Expression> minus = lp::reader::build_expression(tokens_of(right_minus), env);
  ASSERT_TRUE(minus.has_value()) << minus.error().display();
  EXPECT_EQ(minus->debug(), lp::reader::build_expression(tokens_of(alternating), env)->debug());
}

// Bracketed sums whose variables recur, or which hold squares, higher-order terms or a
// product of groups deep inside, read at depths whose products of signs once passed the
// budget: as the same terms unbracketed (integer coefficients, so any order of adding
// agrees), and as the reference where it can go that deep.
TEST(LpExpression, NestedSumsThatRepeatOrHoldProductsRead) {
  const ArcEnv env = environment();
  constexpr int kDepth = 6000;
  names("", "v", kDepth, " ", env);
  struct Shape {
    const char* name;
    std::function<std::string(int)> leaf;  // the terms of level k
    bool right;                            // right-deep, else left-deep
  };
  const auto v = [](int k) { return "v" + std::to_string(k); };
  const Shape shapes[] = {
      {"a variable in every level", [&](int k) { return "x + " + v(k); }, false},
      {"each variable twice", [&](int k) { return v(k / 2); }, true},
      {"each variable twice, left", [&](int k) { return v(k % 97) + " - " + v(k % 89); }, false},
      {"squares", [&](int k) { return v(k) + " ^ 2"; }, true},
      {"squares, left", [&](int k) { return "2 " + v(k % 50) + " ^ 2 + x"; }, false},
      {"higher-order terms", [&](int k) { return "x y " + v(k % 30); }, true},
      {"a product deep inside",
       [&](int k) { return k == kDepth - 3 ? "( x + y ) ( y - " + v(k) + " )" : v(k); }, true},
      {"a square deep inside", [&](int k) { return k == kDepth / 2 ? "x ^ 2" : v(k); }, false},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    std::string plain;
    std::string nested;
    for (int k = 0; k < kDepth; ++k) {
      const std::string terms = shape.leaf(k);
      plain += (k == 0 ? "" : " + ") + terms;
      if (shape.right) {
        nested += (k == 0 ? "" : " + ( ") + terms;
      } else {
        nested = k == 0 ? terms : "( " + nested + " + " + terms + " )";
      }
    }
    if (shape.right) {
      for (int k = 1; k < kDepth; ++k) nested += " )";
    }
    Result<Expression> built = lp::reader::build_expression(tokens_of(nested), env);
    ASSERT_TRUE(built.has_value()) << built.error().display();
    EXPECT_EQ(built->debug(), lp::reader::build_expression(tokens_of(plain), env)->debug());
  }
}

// Variables of ids far apart, as a decoded environment may hold them, in nested sums with
// repeats: the builder keeps no table as large as the ids, and reads as the reference.
TEST(LpExpression, NestedSumsOverSparseIdsMatchTermByTermEvaluation) {
  std::vector<std::pair<core::VarId, core::Variable>> records;
  const core::VarId ids[] = {0, 3'000'000'000u, 4'294'967'290u, 70'000};
  for (std::size_t k = 0; k < std::size(ids); ++k) {
    records.emplace_back(ids[k],
                         core::Variable::create("w" + std::to_string(k), Vtype::Real, {}).value());
  }
  const ArcEnv env(core::Environment::restore(std::move(records), std::nullopt).value());
  const char* texts[] = {
      "((w0 + w1) + w2) - (w3 + (w1 + 2))",
      "w2 - (w2 - (w1 - (w2 + w3)))",
      "((w1 + w1) + (w2 + w3)) + ((w0) - (w1 + 0 w2))",
      "w1 w2 + (w2 w1 - (w3 w1 + (w1 w2 - w0 w0)))",
      "w0 w1 w2 - ((w2 w1 w0 + w3 ^ 2) + 2 (w1 + w2) (w2 - w3))",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    Result<Expression> built = lp::reader::build_expression(tokens_of(text), env);
    ASSERT_TRUE(built.has_value()) << built.error().display();
    EXPECT_EQ(built->debug(), reference(tokens_of(text), env).debug());
  }
}

// Trees of bracketed sums with signs, constants (zeros of either sign, overflows, NaN),
// repeated variables, squares, higher-order terms, products of groups and factors before and
// after groups, deep enough to nest groups that join their level inside groups that are
// factors and the other way round, against the reference: every part, zero and NaN bit.
TEST(LpExpression, RandomNestedSumsMatchTermByTermEvaluation) {
  const ArcEnv env = environment();
  const char* leaves[] = {
      "x",
      "y",
      "z",
      "i",
      "b",
      "x",
      "y",
      "0",
      "- 0",
      "3",
      "1e999",
      "1e999 x",
      "0 z",
      "0.5 x",
      "s",
      "x y",
      "b b",
      "x^2",
      "0.1",
      "1e999 0 y",
      "x - x",
      "1e-200 y",
      "x y z",
      "x y - x y",
      "0 x y",
      "0 x y z",
      "y x z - x z y",
      "i i i",
      "x^2 y",
      "1e999 x - 1e999 x",
      "- 0 x y",
      "b c x",
      "( x + y ) ( x - y )",
      "( x + y ) ( y + z ) ( z - x )",
      "s ( x + s )",
      "0 ( x y z + x y )",
      "( x y + 1 ) ( z - 1 )",
      "1e999 x y - 1e999 y x",
      "- x^2 + x x",
  };
  const char* before[] = {"", "", "", "", "2 ", "x ", "- 0 ", "0.5 * "};
  const char* after[] = {" * ", " * 2 ", " x ", " ( y + 1 ) ", " * * ", " 0 "};
  // ZM_LP_SEED and ZM_LP_RANDOM_TEXTS run other and more texts by hand.
  const char* seed = std::getenv("ZM_LP_SEED");
  const char* count = std::getenv("ZM_LP_RANDOM_TEXTS");
  std::mt19937 rng(seed != nullptr ? std::atoi(seed) : 41);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  const std::function<std::string(int)> tree = [&](int depth) {
    std::string text;
    for (std::size_t k = pick(5); k > 0; --k) {
      text += std::string(k % 2 == 0 ? " - " : " + ");
      if (depth > 0 && pick(2) == 0) {
        if (pick(6) == 0) text += before[pick(std::size(before))];
        text += "( " + tree(depth - 1) + " )";
        if (pick(10) == 0) text += after[pick(std::size(after))];
      } else {
        text += leaves[pick(std::size(leaves))];
      }
    }
    return text;
  };
  for (int k = 0, n = count != nullptr ? std::atoi(count) : 3000; k < n; ++k) {
    const std::string text = tree(static_cast<int>(pick(12)));
    SCOPED_TRACE(text);
    Result<Expression> built = lp::reader::build_expression(tokens_of(text), env);
    ASSERT_TRUE(built.has_value()) << built.error().display();
    ASSERT_EQ(built->debug(), reference(tokens_of(text), env).debug());
  }
}

// Tokens made without text may hold what the tokenizer refuses: a caret nothing uses, a
// bracket without its partner.
TEST(LpExpression, UnusableCaretsAndUnpairedBracketsInTokensAreRefused) {
  const ArcEnv env = environment();
  const LpToken x = LpToken::of_name("x");
  const LpToken two = LpToken::of_number(2);
  const LpToken caret = LpToken::of(LpTokenKind::Caret);
  const LpToken open = LpToken::of(LpTokenKind::LParen);
  const LpToken close = LpToken::of(LpTokenKind::RParen);
  struct Case {
    std::vector<LpToken> tokens;
    const char* error;
  };
  const Case cases[] = {
      {{open, x, close, caret, two},
       "a caret (^) raises only the number or variable right before it, once"},
      {{x, caret, two, caret, two},
       "a caret (^) raises only the number or variable right before it, once"},
      {{close, x}, "a ')' closes no group"},
      {{x, open, x}, "a '(' is never closed"},
  };
  for (const Case& c : cases) {
    Result<Expression> e = lp::reader::build_expression(c.tokens, env);
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error().display(),
              std::string("translation error: LP tokens cannot be read: ") + c.error);
  }
}

// A builder serves many expressions (a model's sides): one that fails, levels left open and
// factors left behind, leaves nothing to the next.
TEST(LpExpression, ABuilderReadsAsNewAfterAFailure) {
  const ArcEnv env = environment();
  lp::internal::NameTable names;
  // The tokens of `text` but its last `drop` (closing brackets), which the tokenizer refuses.
  const auto compact = [&](std::string_view text, std::size_t drop) {
    std::vector<LpToken> tokens = tokens_of(text);
    tokens.resize(tokens.size() - drop);
    std::vector<lp::internal::Token> out;
    lp::internal::from_lp_tokens(tokens, out, names);
    return out;
  };
  const std::vector<lp::internal::Token> sides[] = {
      compact("x x x ( y + ( x + y ) )", 2), compact("2 y - ( x y + ( x y z - z ) )", 2),
      compact("( x + ( y + x ) ) + x y ( z - y )", 0)};
  lp::internal::Resolver resolver(env, names, {});
  lp::internal::ExpressionBuilder builder(env, resolver, lp::internal::product_budget(1000));
  for (int round = 0; round < 2; ++round) {
    EXPECT_FALSE(builder.build(sides[0]).has_value());
    EXPECT_FALSE(builder.build(sides[1]).has_value());
    Result<Expression> read = builder.build(sides[2]);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->debug(),
              reference(tokens_of("( x + ( y + x ) ) + x y ( z - y )"), env).debug());
  }
}

TEST(LpExpression, DeepGroupsDoNotRecurse) {
  const ArcEnv env = environment();
  std::vector<LpToken> tokens(50000, LpToken::of(LpTokenKind::LParen));
  tokens.push_back(LpToken::of_name("x"));
  tokens.resize(100001, LpToken::of(LpTokenKind::RParen));
  Result<Expression> e = lp::reader::build_expression(std::move(tokens), env);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(testing::terms(*e), (Terms{{"x", 1}}));
}

// 10^5 levels, bare ones and ones that hold a sign, a factor or terms around their bracket,
// read through the reader's token path; the value follows level by level from the inside.
TEST(LpExpression, DeepNestingReads) {
  struct Shape {
    const char* open;
    const char* close;
    double factor, y, z;  // the level's value: factor * inner + y * y + z * z
  };
  const Shape shapes[] = {
      {"( ", " )", 1, 0, 0},       {"- ( ", " )", -1, 0, 0},  {"2 ( ", " )", 2, 0, 0},
      {"( ", " ) 0.5", 0.5, 0, 0}, {"y + ( ", " )", 1, 1, 0}, {"- ( ", " )", -1, 0, 0},
      {"( ", " - z )", 1, 0, -1},
  };
  constexpr int kLevels = 100000;
  std::string open;
  std::string close;
  for (int k = 0; k < kLevels; ++k) open += shapes[k % std::size(shapes)].open;
  // From the innermost level out: its value is (factor * inner) plus its own y and z terms.
  double x = 1.0;
  double y = 0.0;
  double z = 0.0;
  for (int k = kLevels - 1; k >= 0; --k) {
    const Shape& s = shapes[k % std::size(shapes)];
    close += s.close;
    x *= s.factor;
    y = s.y + y * s.factor;
    z = s.z + z * s.factor;
  }
  Result<core::Model> m =
      LpTranslator::translate("Minimize\n obj: " + open + "x" + close + "\nEnd\n");
  ASSERT_TRUE(m.has_value()) << m.error().display();
  EXPECT_EQ(testing::terms(m->objective), (Terms{{"x", x}, {"y", y}, {"z", z}}));
}

}  // namespace
}  // namespace zelkmodel::translate
