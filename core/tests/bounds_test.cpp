/*
 * Checks how missing or partly given bounds are completed or refused for each variable type, and
 * how bounds compare, print and contain values. The two concretize tests are tables whose rows go
 * through the same call, with a trace that tells which row failed. The last test reaches the same
 * rules through Variable::create.
 */
#include "zelkmodel/core/bounds.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zelkmodel/core/variable.hpp"

namespace zelkmodel::core {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const Bound U = Bound::unbounded();
Bound B(double v) { return Bound::bounded(v); }

TEST(Bounds, ConcretizeCompletesByType) {
  struct Case {
    const char* what;
    Vtype vtype;
    std::optional<LazyBounds> lazy;
    Bounds expected;
  };
  // A missing side takes the default of the type: InvertedBinary with only a lower bound of 0.25
  // gets 1 as its upper one. Given sides are kept as they are, even reversed (5, -5) or infinite
  // for Real, and 1e300 counts as whole for Integer.
  const Case cases[] = {
      {"binary default", Vtype::Binary, std::nullopt, {B(0), B(1)}},
      {"spin default", Vtype::Spin, std::nullopt, {B(-1), B(1)}},
      {"integer default", Vtype::Integer, std::nullopt, {B(0), U}},
      {"real default", Vtype::Real, std::nullopt, {B(0), U}},
      {"inverted lower only",
       Vtype::InvertedBinary,
       LazyBounds{B(0.25), std::nullopt},
       {B(0.25), B(1)}},
      {"real reversed kept", Vtype::Real, LazyBounds{B(5), B(-5)}, {B(5), B(-5)}},
      {"real infinities kept", Vtype::Real, LazyBounds{B(-kInf), B(kInf)}, {B(-kInf), B(kInf)}},
      {"integer present empty", Vtype::Integer, LazyBounds{}, {B(0), U}},
      {"integer whole", Vtype::Integer, LazyBounds{B(-0.0), B(1e300)}, {B(-0.0), B(1e300)}},
      {"integer unbounded upper", Vtype::Integer, LazyBounds{B(-3), U}, {B(-3), U}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result<Bounds> b = concretize(c.lazy, c.vtype);
    ASSERT_TRUE(b.has_value()) << b.error().display();
    EXPECT_EQ(*b, c.expected);
  }
}

TEST(Bounds, ConcretizeRefusals) {
  struct Case {
    Vtype vtype;
    LazyBounds lazy;
    const char* message;
  };
  // Spin is refused even with an empty LazyBounds, although nullopt is accepted. For Integer, a
  // fraction, an infinity or a NaN is refused, and the message names the side at fault: {0.5, 3}
  // blames the lower one, {0.5, 2.5} both.
  const Case cases[] = {
      {Vtype::Spin, {}, "invalid bounds: cannot set bounds for vtype Spin"},
      {Vtype::Binary, {B(0), B(1)}, "invalid bounds: cannot set bounds for vtype Binary"},
      {Vtype::Integer, {B(0.5), B(3)}, "invalid bounds: Invalid lower bound for integer variable."},
      {Vtype::Integer,
       {B(0.5), B(2.5)},
       "invalid bounds: Invalid lower and upper bound for integer variable."},
      {Vtype::Integer,
       {B(0.5), std::nullopt},
       "invalid bounds: Invalid lower bound for integer variable."},
      {Vtype::Integer, {U, B(2.5)}, "invalid bounds: Invalid upper bound for integer variable."},
      {Vtype::Integer,
       {std::nullopt, B(kInf)},
       "invalid bounds: Invalid upper bound for integer variable."},
      {Vtype::Integer,
       {B(std::nan("")), std::nullopt},
       "invalid bounds: Invalid lower bound for integer variable."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Result<Bounds> b = concretize(c.lazy, c.vtype);
    ASSERT_FALSE(b.has_value());
    EXPECT_EQ(b.error().kind(), ErrorKind::InvalidBounds);
    EXPECT_EQ(b.error().display(), c.message);
  }
}

TEST(Bounds, EqualityAndText) {
  // Bounded values compare as doubles do, so NaN differs from itself and the two zeros are equal.
  EXPECT_NE(B(std::nan("")), B(std::nan("")));
  EXPECT_EQ(B(-0.0), B(0.0));
  EXPECT_EQ(U, U);
  EXPECT_NE(U, B(0));
  EXPECT_EQ(U.text(), "Unbounded");
  EXPECT_EQ(B(-0.5).text(), "-0.5");
  EXPECT_EQ(B(1).text(), "1");
  EXPECT_EQ((Bounds{B(0), U}).debug(), "Bounds { lower: Bounded(0), upper: Unbounded }");
}

TEST(Bounds, Contains) {
  const Bounds b{B(0), U};
  EXPECT_TRUE(b.contains(0));
  // An unbounded upper side admits infinity itself, but still not NaN.
  EXPECT_TRUE(b.contains(kInf));
  EXPECT_FALSE(b.contains(-1e-300));
  EXPECT_FALSE(b.contains(std::nan("")));
}

TEST(Variable, CreateSkipsTheNameRule) {
  const Result<Variable> v = Variable::create("1x", Vtype::Integer, LazyBounds{B(1), B(2)});
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->name.str(), "1x");
  EXPECT_EQ(v->bounds, (Bounds{B(1), B(2)}));
  EXPECT_FALSE(v->inverted.has_value());
  // Present but empty bounds still count as bounds for Spin, so create passes on the refusal.
  EXPECT_FALSE(Variable::create("s", Vtype::Spin, LazyBounds{}).has_value());
  // Inverting twice adds a second tilde rather than returning to x.
  EXPECT_EQ(VarName("x").inverted().inverted().str(), "~~x");
}

}  // namespace
}  // namespace zelkmodel::core
