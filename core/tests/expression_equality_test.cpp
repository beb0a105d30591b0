/*
 * Checks the two equalities of expressions, their deep copies and their debug text. Operator ==
 * asks for the same environment and the same stored form, whereas equal_contents matches variables
 * by name, so it can hold across environments and ignores stored zeros and empty parts. Deep
 * copies tie the two together: a copy lives in a new environment and so equals its source in
 * content but not structurally. One cache can serve many content comparisons and must not change
 * their answers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "zelkmodel/core/env_match_cache.hpp"
#include "zelkmodel/core/expression.hpp"
#include "zelkmodel/core/ops/expr.hpp"

namespace zelkmodel::core {
namespace {

namespace ex = ops::expr;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using Ids = std::vector<VarId>;

VarRef add_var(ArcEnv& env, const char* name, Vtype vtype = Vtype::Real,
               std::optional<LazyBounds> bounds = std::nullopt) {
  Result<VarRef> v = env.insert(name, vtype, bounds);
  EXPECT_TRUE(v.has_value());
  return *v;
}

// The expression 1.0 * v; value() requires that v still exists in its environment.
Expression of(const VarRef& v) { return Expression::from_var(v).value(); }

// Both equalities, each asked both ways.
struct Equalities {
  bool structural;
  bool content;
};
// Also expects both relations to be symmetric, so each table row below tests its pair in both
// directions.
Equalities compare(const Expression& a, const Expression& b) {
  EXPECT_EQ(a == b, b == a);
  EXPECT_EQ(a.equal_contents(b), b.equal_contents(a));
  return {a == b, a.equal_contents(b)};
}

TEST(ExpressionEquality, StructuralAndContentEquality) {
  ArcEnv env;
  const VarRef x = add_var(env, "x");
  const VarRef y = add_var(env, "y");
  ArcEnv other;  // the same variables, other ids
  add_var(other, "pad");
  const VarRef y2 = add_var(other, "y");
  const VarRef x2 = add_var(other, "x");
  // Removing pad leaves y at id 1 and x at id 2, against x at 0 and y at 1 in env: the same names
  // under different ids.
  other.remove(other.lookup("pad").value());
  ArcEnv solo;  // x alone
  const VarRef x3 = add_var(solo, "x");
  ArcEnv solo2;
  const VarRef x4 = add_var(solo2, "x");

  // The 1 x 1 matrix gives 2x with a quadratic part that is present but empty, so it differs from
  // a plain 2x in stored form only.
  const Expression dense =
      Expression::from_dense_quadratic(std::vector<double>{2}, 1, std::nullopt, env).value();
  const Expression x_plus_y = ex::add(of(x), y).value();
  struct Case {
    const char* name;
    Expression a;
    Expression b;
    Equalities want;
  };
  // Two equal numbers fail == because each creates its own environment. x + y - y still stores y
  // at 0.0, which only content equality overlooks. The row with the extra variable compares 2x
  // with 2x and still expects false, because one environment also holds y: the environments take
  // part in content equality.
  const Case cases[] = {
      {"same", ex::add(of(x), 1.0), ex::add(of(x), 1.0), {true, true}},
      {"offsets differ", ex::add(of(x), 1.0), ex::add(of(x), 2.0), {false, false}},
      {"numbers", Expression(5.0), Expression(5.0), {false, true}},
      {"present empty part", dense, ex::mul(of(x), 2.0), {false, true}},
      {"stored zero", of(x), ex::sub(x_plus_y, y).value(), {false, true}},
      {"by name across ids",
       ex::add(x_plus_y, 3.0),
       ex::add(ex::add(of(y2), x2).value(), 3.0),
       {false, true}},
      {"missing offset", ex::add(of(x3), 5.0), of(x4), {false, false}},
      {"extra variable in env", ex::mul(of(x3), 2.0), ex::mul(of(x), 2.0), {false, false}},
      {"coefficient differs", ex::mul(of(x), 2.0), ex::mul(of(x2), 3.0), {false, false}},
      {"nan offset", Expression(env, kNaN), Expression(env, kNaN), {false, false}},
      {"nan coefficient", ex::mul(of(x), kNaN), ex::mul(of(x), kNaN), {false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Equalities got = compare(c.a, c.b);
    EXPECT_EQ(got.structural, c.want.structural);
    EXPECT_EQ(got.content, c.want.content);
  }
  const Expression nan = ex::mul(of(x), kNaN);
  // There is no shortcut for comparing an object with itself: a NaN coefficient makes both
  // equalities false even then.
  EXPECT_FALSE(nan == nan);
  EXPECT_FALSE(nan.equal_contents(nan));
}

TEST(ExpressionEquality, ContentEqualityMatchesQuadraticAndHigherOrderTermsByName) {
  ArcEnv a_env;
  // Here a, b, c have ids 0, 1, 2; in b_env they have 2, 1, 0, so the same product is stored under
  // different keys on each side.
  for (const char* n : {"a", "b", "c"}) add_var(a_env, n);
  ArcEnv b_env;  // c, b, a: ids reversed
  for (const char* n : {"c", "b", "a"}) add_var(b_env, n);
  Quadratic qa;
  qa.add(0, 1, 2.0);  // a·b
  HigherOrder ha;
  ha.add(Ids{0, 1, 2}, -1.0);
  ha.add(Ids{0, 0, 2}, 4.0);  // a·a·c
  Quadratic qb;
  // Ids 2 and 1 are a and b in this environment, so this is the same 2·a·b as above.
  qb.add(2, 1, 2.0);
  HigherOrder hb;
  // Key 0, 2, 2 reads c·a·a and matches a·a·c. Repeated ids count, so the match has to respect how
  // often a variable occurs.
  hb.add(Ids{0, 2, 2}, 4.0);
  hb.add(Ids{2, 1, 0}, -1.0);
  hb.add(Ids{0, 1, 1}, 0.0);  // zero terms are not examined
  const Expression a(a_env, 1.0, {}, qa, ha);
  const Expression b(b_env, 1.0, Linear::for_var(1, 0.0), qb, hb);
  EXPECT_TRUE(a.equal_contents(b));
  EXPECT_TRUE(b.equal_contents(a));
  Expression b_off = b;
  // Changes the copy only. 4.5 against 4 on a single higher-order term must be enough to break
  // equality in both directions.
  b_off.higher_order_part()->index_mut(Ids{0, 2, 2}) = 4.5;
  EXPECT_FALSE(a.equal_contents(b_off));
  EXPECT_FALSE(b_off.equal_contents(a));
}

TEST(ExpressionEquality, RemovedVariablesAreAbsent) {
  ArcEnv env;
  const VarRef x = add_var(env, "x");
  const VarRef y = add_var(env, "y", Vtype::Integer);
  Quadratic q;
  q.add(x.id(), y.id(), 2.0);
  const Expression e(env, 1.0, Linear::for_var(x.id(), 1.0), q);
  const Expression e2 = e;
  env.remove(y);
  // Structural equality looks at the stored entries, which the removal leaves untouched, so the
  // two still match.
  EXPECT_TRUE(e == e2);
  EXPECT_EQ(e.num_vars(), 1u);
  EXPECT_EQ(e.debug().substr(e.debug().rfind("num_vars")), "num_vars: 1 }");

  ArcEnv clean;
  add_var(clean, "x");
  const Expression plain(clean, 1.0, Linear::for_var(0, 1.0));
  // e still stores 2·x·y, yet it equals x + 1: a term with a removed variable does not count, and
  // the removed y does not make the environments differ.
  EXPECT_TRUE(e.equal_contents(plain));
  EXPECT_TRUE(plain.equal_contents(e));
}

// One cache across many comparisons answers as fresh comparisons do, per ordered pair: the
// relation is one-way.
TEST(ExpressionEquality, SharedEnvironmentCacheKeepsPairsOrdered) {
  ArcEnv small;
  ArcEnv large;
  const Expression xs = of(add_var(small, "x"));
  const Expression xl = of(add_var(large, "x"));
  add_var(large, "y");
  const ArcEnv copy = large.deep_clone();
  const Expression xc = Expression::from_var(copy.lookup("x").value()).value();
  EnvMatchCache envs;
  // The first round fills the cache and the second is answered from it, so both fresh and
  // remembered results are checked.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // All of small is found in large, but y of large is missing from small. A cache that ignored
    // the order of the pair would return the first answer for the second question.
    EXPECT_TRUE(envs.equal_contents(small, large));
    EXPECT_FALSE(envs.equal_contents(large, small));
    const std::pair<const Expression*, const Expression*> pairs[] = {
        {&xs, &xl}, {&xl, &xs}, {&xl, &xc}, {&xc, &xl}, {&xs, &xs}};
    // The uncached call serves as the reference, so this loop checks agreement; the two lines
    // after it fix what some of the answers are.
    for (const auto& [a, b] : pairs) EXPECT_EQ(a->equal_contents(*b, envs), a->equal_contents(*b));
  }
  EXPECT_TRUE(xl.equal_contents(xc, envs));
  EXPECT_FALSE(xs.equal_contents(xl, envs));
}

TEST(ExpressionEquality, DeepCloneMany) {
  ArcEnv env;
  const VarRef x = add_var(env, "x");
  const VarRef y = add_var(env, "y");
  const Expression a = ex::add(of(x), 1.0);
  const Expression b = ex::mul(of(y), 3.0);

  // An empty list gives an empty result and no error, although there is no environment to clone.
  const std::vector<const Expression*> none;
  EXPECT_TRUE(Expression::deep_clone_many(none).value().empty());

  const std::vector<const Expression*> both = {&a, &b};
  const std::vector<Expression> copies = Expression::deep_clone_many(both).value();
  ASSERT_EQ(copies.size(), 2u);
  // Expressions cloned together share one new environment, so the copies can still be combined
  // with each other. It holds both variables even though each expression uses only one.
  EXPECT_EQ(copies[0].env_id(), copies[1].env_id());
  EXPECT_NE(copies[0].env_id(), env.id());
  EXPECT_EQ(copies[0].env().len(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    EXPECT_FALSE(copies[k] == *both[k]);
    EXPECT_TRUE(copies[k].equal_contents(*both[k]));
  }

  // A number lives in its own environment, and a list that spans two environments is refused as a
  // whole.
  const Expression foreign(5.0);
  const std::vector<const Expression*> mixed = {&a, &foreign};
  EXPECT_EQ(Expression::deep_clone_many(mixed).error().kind(), ErrorKind::DifferentEnvironments);

  ArcEnv nan_env;
  // NaN never equals itself, so this bound stops the environment from comparing equal even to
  // itself. A list with one expression is therefore refused with the same error as a mixed one.
  const VarRef z = add_var(nan_env, "z", Vtype::Real, LazyBounds{Bound::bounded(kNaN), {}});
  const Expression c = of(z);
  const std::vector<const Expression*> single = {&c};
  EXPECT_EQ(Expression::deep_clone_many(single).error().display(),
            "different environments encountered");
}

TEST(ExpressionEquality, DeepCloneKeepsPartsAndIds) {
  ArcEnv env;
  const VarRef x = add_var(env, "x");
  const Expression e(env, 2.0, Linear::for_var(x.id(), 1.0), Quadratic());
  const ArcEnv copy_env = env.deep_clone();
  // The copy is bound to the environment passed in while its ids stay as they are, which is why
  // the linear parts compare equal below. The target must use the same ids, as a deep clone does.
  const Expression copy = e.deep_clone(copy_env);
  EXPECT_EQ(copy.env_id(), copy_env.id());
  EXPECT_TRUE(copy.quadratic_part().has_value());
  EXPECT_FALSE(copy.higher_order_part().has_value());
  EXPECT_EQ(copy.linear_part(), e.linear_part());
  EXPECT_EQ(copy.offset(), 2.0);
}

TEST(ExpressionEquality, DebugText) {
  ArcEnv env;
  const VarRef x = add_var(env, "x");
  const VarRef y = add_var(env, "y");
  // Read at run time because the text contains the environment's id, which this test does not
  // choose.
  const std::string id = std::to_string(env.id());
  Quadratic q;
  // Added as (y, x) but printed at row 0 with neighbour 1: a pair is kept under its smaller id.
  // The key 1, 0, 1 below is likewise sorted to 0-1-1.
  q.add(y.id(), x.id(), -1.0);
  HigherOrder h;
  h.add(Ids{1, 0, 1}, 0.5);
  const Expression e(env, 1.5, Linear::for_var(x.id(), 2.0), q, h);
  EXPECT_EQ(e.debug(),
            "Expression { envidx: " + id +
                ", offset: 1.5, linear: Linear { biases: Neighborhood([OneVarTerm { idx: 0, bias: "
                "2 }]) }, quadratic: Some(Quadratic { adj: [TwoVarTerm { idx: 0, neighborhood: "
                "Neighborhood([OneVarTerm { idx: 1, bias: -1 }]) }] }), higher_order: "
                "Some(HigherOrder { entries: {\"0-1-1\": 0.5} }), num_vars: 2 }");
  // The indented form still shows the sign of the zero offset and writes absent parts as None.
  EXPECT_EQ(Expression(env, -0.0).debug(true),
            "Expression {\n"
            "    envidx: " +
                id +
                ",\n"
                "    offset: -0,\n"
                "    linear: Linear {\n"
                "        biases: Neighborhood(\n"
                "            [],\n"
                "        ),\n"
                "    },\n"
                "    quadratic: None,\n"
                "    higher_order: None,\n"
                "    num_vars: 0,\n"
                "}");
  // A present but empty quadratic part has to print as Some with an empty list, or the text could
  // not tell it from an absent one.
  const Expression with_quad(env, 0.0, {}, Quadratic());
  EXPECT_NE(with_quad.debug(true).find("    quadratic: Some(\n        Quadratic {\n"
                                       "            adj: [],\n        },\n    ),\n"),
            std::string::npos);
}

}  // namespace
}  // namespace zelkmodel::core
