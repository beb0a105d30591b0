/*
 * Tests a single constraint: how creation normalises and names it, which names are accepted, how
 * values are compared with the right side, and what substitution and evaluation do to or with it.
 * Most tests build their left side with `x_plus`, which makes a new environment per call. Refused
 * operations are also checked for leaving the constraint as it was.
 */
#include "zelkmodel/core/constraint.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zelkmodel/error/internal_fault.hpp"

namespace zelkmodel::core {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// x + offset over a fresh environment holding the Real variable x.
Expression x_plus(double offset) {
  // Two results of this function are never over the same environment, so tests that need equal
  // constraints copy one instead of building it twice. The single variable has id 0.
  ArcEnv env;
  const VarRef x = env.insert("x", Vtype::Real, std::nullopt).value();
  return Expression(env, offset, Linear::for_var(x.id(), 1.0));
}

// The number of an automatic name "c{n}".
std::uint64_t auto_number(const Constraint& c) { return std::stoull(c.name.substr(1)); }

TEST(Constraint, CreationMovesTheOffsetToTheRightSide) {
  // x + 3 <= 10 is stored as x <= 7.
  const Constraint c = Constraint::create(x_plus(3), Comparator::Le, 10).value();
  EXPECT_EQ(c.lhs.offset(), 0.0);
  EXPECT_EQ(c.rhs, 7.0);
  EXPECT_EQ(c.lhs.linear(0), 1.0);
  EXPECT_EQ(c.comparator, Comparator::Le);

  // The offset is subtracted from both sides: inf - inf gives NaN on the left, and 1 - inf gives
  // -inf on the right. Creation lets both through.
  const Constraint inf = Constraint::create(x_plus(kInf), Comparator::Ge, 1, "big").value();
  EXPECT_TRUE(std::isnan(inf.lhs.offset()));
  EXPECT_EQ(inf.rhs, -kInf);
}

TEST(Constraint, AutomaticNamesAdvanceOnlyForCreatedConstraints) {
  const Constraint first = Constraint::create(x_plus(0), Comparator::Eq, 0).value();
  EXPECT_TRUE(first.auto_name);
  ASSERT_EQ(first.name[0], 'c');

  // A failed creation and a named one take no number.
  const Result<Constraint> failed = Constraint::create(
      Result<Expression>(fail(ErrorKind::DifferentEnvironments)), Comparator::Eq, 0);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), ErrorKind::DifferentEnvironments);
  const Constraint named = Constraint::create(x_plus(0), Comparator::Eq, 0, "n").value();
  EXPECT_FALSE(named.auto_name);
  EXPECT_EQ(named.name, "n");

  const Constraint second = Constraint::create(x_plus(0), Comparator::Eq, 0).value();
  // Only the difference is checked, because the counter is shared and other tests in the same
  // process may have advanced it already.
  EXPECT_EQ(auto_number(second), auto_number(first) + 1);
}

TEST(Constraint, NameErrorComesBeforeTheErrorOfTheLeftSide) {
  // Both inputs are bad, the empty name and the failed expression. Creation takes the expression
  // as a result, so it can pass that error on, but it reports the name first.
  const Result<Constraint> c = Constraint::create(
      Result<Expression>(fail(ErrorKind::DifferentEnvironments)), Comparator::Eq, 0, "");
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().kind(), ErrorKind::ConstraintNameInvalid);
}

TEST(Constraint, NameRule) {
  struct Case {
    const char* name;
    const char* message;  // nullptr: accepted
  };
  // The second rule quotes just the first character, the third the whole name. The reserved words
  // are matched as beginnings and without regard to case, so "Info" and "nancy" fail while "x_inf"
  // passes. A byte that is not valid UTF-8 is shown as U+FFFD, the bytes EF BF BD.
  const Case cases[] = {
      {"a", nullptr},
      {"\xC3\xA4", nullptr},  // ä
      {"x_inf", nullptr},
      {"a b", nullptr},
      {"\xE2\x92\xB6x", nullptr},  // circled A: Alphabetic though not a letter
      {"\xE0\xA4\x81x", nullptr},  // a Devanagari vowel sign (Other_Alphabetic)
      {"\xE2\x85\xA0", nullptr},   // Roman numeral one, a letter number
      {"\xC4\xB0nf", nullptr},     // dotted capital I lower-cases to "i" + U+0307
      {"", "constraint names cannot be empty strings"},
      {"1a", "constraint names must start with an alphabetical character, is 1"},
      {"_a", "constraint names must start with an alphabetical character, is _"},
      {"\xE2\x91\xA0x",
       "constraint names must start with an alphabetical character, is \xE2\x91\xA0"},
      {"\xFFx", "constraint names must start with an alphabetical character, is \xEF\xBF\xBD"},
      {"inf", "constraint names cannot start with one of 'inf, nan', is inf"},
      {"Info", "constraint names cannot start with one of 'inf, nan', is Info"},
      {"INF1", "constraint names cannot start with one of 'inf, nan', is INF1"},
      {"NaNx", "constraint names cannot start with one of 'inf, nan', is NaNx"},
      {"nancy", "constraint names cannot start with one of 'inf, nan', is nancy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Status st = Constraint::check_name(std::string_view(c.name));
    if (c.message == nullptr) {
      EXPECT_TRUE(st);
      continue;
    }
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().kind(), ErrorKind::ConstraintNameInvalid);
    EXPECT_EQ(st.error().message(), c.message);
  }
  // No name is fine, as opposed to an empty one: creation then picks an automatic name.
  EXPECT_TRUE(Constraint::check_name(std::nullopt));
}

TEST(Constraint, SetNameChecksAndClearsTheAutomaticFlag) {
  Constraint c = Constraint::create(x_plus(0), Comparator::Le, 1).value();
  const std::string before = c.name;
  // Refused for its beginning "nan". The old name and the automatic flag both have to survive the
  // refusal.
  EXPECT_FALSE(c.set_name("nan_count"));
  EXPECT_EQ(c.name, before);
  EXPECT_TRUE(c.auto_name);
  ASSERT_TRUE(c.set_name("limit"));
  EXPECT_EQ(c.name, "limit");
  EXPECT_FALSE(c.auto_name);
}

TEST(Constraint, HoldsComparesExactly) {
  // The smallest double greater than 2, so a comparison with even the slightest tolerance would
  // fail the cases that use it.
  const double above = std::nextafter(2.0, kInf);
  struct Case {
    Comparator cmp;
    double value;
    bool holds;
  };
  // With NaN no comparator holds, as in IEEE arithmetic; in particular Le must not be computed as
  // "not greater".
  const Case cases[] = {
      {Comparator::Eq, 2.0, true},    {Comparator::Le, 2.0, true},    {Comparator::Ge, 2.0, true},
      {Comparator::Eq, above, false}, {Comparator::Le, above, false}, {Comparator::Ge, above, true},
      {Comparator::Eq, kNaN, false},  {Comparator::Le, kNaN, false},  {Comparator::Ge, kNaN, false},
      {Comparator::Le, -kInf, true},  {Comparator::Ge, kInf, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(k.cmp) << " " << k.value);
    const Constraint c = Constraint::create(x_plus(0), k.cmp, 2.0, "c").value();
    EXPECT_EQ(c.holds(k.value), k.holds);
  }
  const Constraint nan_rhs = Constraint::create(x_plus(0), Comparator::Le, kNaN, "c").value();
  EXPECT_FALSE(nan_rhs.holds(0.0));
}

TEST(Constraint, Equalities) {
  const Constraint a = Constraint::create(x_plus(1), Comparator::Le, 4, "a").value();
  // == includes the name but not the automatic flag, while equal_contents leaves out the name too.
  Constraint renamed = a;
  ASSERT_TRUE(renamed.set_name("b"));
  Constraint auto_flag = a;
  auto_flag.auto_name = true;
  EXPECT_TRUE(a == auto_flag);
  EXPECT_FALSE(a == renamed);
  EXPECT_TRUE(a.equal_contents(renamed));

  // The clone is bound to another environment, which makes == false. The right side stays at 4 - 1
  // = 3, so cloning does not shift the offset a second time.
  const Constraint copy = a.deep_clone(a.lhs.env().deep_clone());
  EXPECT_FALSE(a == copy);
  EXPECT_TRUE(a.equal_contents(copy));
  EXPECT_EQ(copy.lhs.env().read()->size(), 1u);
  EXPECT_EQ(copy.rhs, 3.0);

  Constraint other_cmp = a;
  other_cmp.comparator = Comparator::Ge;
  EXPECT_FALSE(a.equal_contents(other_cmp));

  // NaN differs from itself, so a constraint with a NaN right side equals nothing, not even
  // itself.
  const Constraint nan = Constraint::create(x_plus(0), Comparator::Le, kNaN, "a").value();
  EXPECT_FALSE(nan == nan);
  EXPECT_FALSE(nan.equal_contents(nan));
}

TEST(Constraint, SubstitutionAndEvaluation) {
  ArcEnv env;
  const VarRef x = env.insert("x", Vtype::Real, std::nullopt).value();
  const VarRef y = env.insert("y", Vtype::Real, std::nullopt).value();
  // Stored as x <= 7, the offset 3 having moved to the right.
  Constraint c =
      Constraint::create(Expression(env, 3.0, Linear::for_var(x.id(), 1.0)), Comparator::Le, 10)
          .value();
  // x := 2 y + 5: the new offset stays on the left side.
  ASSERT_TRUE(c.substitute(x, Expression(env, 5.0, Linear::for_var(y.id(), 2.0))));
  EXPECT_EQ(c.lhs.offset(), 5.0);
  EXPECT_EQ(c.lhs.linear(y.id()), 2.0);
  EXPECT_EQ(c.rhs, 7.0);

  // The sample still needs a place for x, id 0, though the constraint no longer uses it. With y =
  // 1 the left side is 2 * 1 + 5 = 7; with y = 1.5 below it is 8 and exceeds the bound.
  const std::vector<double> sample{0.0, 1.0};
  EXPECT_TRUE(c.evaluate_sample_quick(sample).value());  // 7 <= 7
  const std::vector<double> above{0.0, 1.5};
  EXPECT_FALSE(c.evaluate_sample_quick(above).value());
  const std::vector<double> short_sample{0.0};
  EXPECT_EQ(c.evaluate_sample_quick(short_sample).error().kind(), ErrorKind::SampleIncorrectLength);

  const Constraint before = c;
  // This variable also has id 0, like x, but belongs to another environment, so matching by id
  // alone would wrongly accept it.
  EXPECT_EQ(c.substitute(VarRef(ArcEnv(), 0), Expression(env, 1.0)).error().kind(),
            ErrorKind::DifferentEnvironments);
  EXPECT_TRUE(c == before);
}

TEST(Constraint, DebugForm) {
  ArcEnv env;
  const Constraint c =
      Constraint::create(Expression(env, 0.0), Comparator::Ge, 1.5, "q\"t").value();
  // The quote inside the name is escaped in the output, and the right side is printed as 1.5
  // because the offset was 0.
  EXPECT_EQ(c.debug(), "Constraint { lhs: " + c.lhs.debug() +
                           ", rhs: 1.5, comparator: Ge, name: \"q\\\"t\", auto_name: false }");
}

}  // namespace
}  // namespace zelkmodel::core
