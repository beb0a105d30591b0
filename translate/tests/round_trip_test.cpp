// Write-then-read round trips: every model a format can hold comes back equal by content.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "test_support.hpp"
#include "zelkmodel/translate/lp_translator.hpp"
#include "zelkmodel/translate/mps_translator.hpp"

namespace zelkmodel::translate {
namespace {

using core::Bound;
using core::LazyBounds;
using core::Model;
using core::Vtype;
using testing::constraint;
using testing::expr;
using types::Comparator;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Each variable in use, of every type either format holds, with assorted bounds and numbers.
Model mixed_model(types::Sense sense) {
  Model m = Model::create("mixed", sense);
  testing::var(m, "b", Vtype::Binary);
  testing::var(m, "c", Vtype::Binary);
  testing::var(m, "i", Vtype::Integer, LazyBounds{Bound::bounded(-3), Bound::bounded(12)});
  testing::var(m, "j", Vtype::Integer, LazyBounds{Bound::unbounded(), Bound::bounded(4)});
  testing::var(m, "k", Vtype::Integer, LazyBounds{Bound::unbounded(), Bound::unbounded()});
  testing::var(m, "l", Vtype::Integer, LazyBounds{Bound::bounded(2), Bound::bounded(2)});
  testing::var(m, "x", Vtype::Real);
  testing::var(m, "y", Vtype::Real, LazyBounds{Bound::unbounded(), Bound::unbounded()});
  testing::var(m, "z", Vtype::Real, LazyBounds{Bound::bounded(-2.5), Bound::bounded(1e21)});
  testing::var(m, "w", Vtype::Real, LazyBounds{Bound::bounded(-kInf), Bound::bounded(0.1)});
  testing::var(m, "v_2", Vtype::Real, LazyBounds{Bound::bounded(1e-7), Bound::unbounded()});
  m.objective = expr(m.env(), {{"b", 1.5},
                               {"x", -0.1},
                               {"i", 1e-17},
                               {"x*x", 3},
                               {"x*y", -1.25},
                               {"b*c", 2},
                               {"i*z", 1e21},
                               {"", -4.75}});
  testing::add(m, constraint(m.env(), {{"b", 1}, {"c", 1}, {"j", -2}}, Comparator::Le, 1, "cap"));
  testing::add(m, constraint(m.env(), {{"k", 1}, {"l", 0.3}, {"y*y", 2}, {"w*x", -1}},
                             Comparator::Ge, -1e-3, "low"));
  testing::add(m,
               constraint(m.env(), {{"z", 1}, {"w", 1}, {"v_2", 1}}, Comparator::Eq, 0, "Bal_1"));
  return m;
}

// The same without binary products, which the formats write by the binary's own name.
Model only_quadratic_variable() {
  Model m = Model::create("q");
  testing::var(m, "p", Vtype::Real);
  testing::var(m, "q", Vtype::Integer, LazyBounds{Bound::bounded(1), Bound::bounded(9)});
  m.objective = expr(m.env(), {{"p*q", 2}});
  testing::add(m, constraint(m.env(), {{"q*q", 1}}, Comparator::Le, 50, "sq"));
  return m;
}

Model empty_maximize() {
  Model m = Model::create("empty", types::Sense::Maximize);
  testing::var(m, "x", Vtype::Real);
  testing::add(m, constraint(m.env(), {{"x", 1}}, Comparator::Le, 1, "c1"));
  return m;
}

template <class Translator>
void expect_round_trip(const Model& m) {
  Result<std::string> text = Translator::build_string(m);
  ASSERT_TRUE(text.has_value()) << text.error().display();
  Result<Model> back = Translator::translate(*text);
  ASSERT_TRUE(back.has_value()) << back.error().display() << "\n" << *text;
  EXPECT_TRUE(m.equal_contents(*back)) << testing::describe(m) << "\n"
                                       << testing::describe(*back) << "\n"
                                       << *text;
}

TEST(RoundTrip, Lp) {
  expect_round_trip<LpTranslator>(mixed_model(types::Sense::Minimize));
  expect_round_trip<LpTranslator>(mixed_model(types::Sense::Maximize));
  expect_round_trip<LpTranslator>(only_quadratic_variable());
  expect_round_trip<LpTranslator>(empty_maximize());
  expect_round_trip<LpTranslator>(Model::create());
}

TEST(RoundTrip, Mps) {
  expect_round_trip<MpsTranslator>(mixed_model(types::Sense::Minimize));
  expect_round_trip<MpsTranslator>(mixed_model(types::Sense::Maximize));
  expect_round_trip<MpsTranslator>(only_quadratic_variable());
  expect_round_trip<MpsTranslator>(empty_maximize());
  expect_round_trip<MpsTranslator>(Model::create());
}

// Models read from the example files write and read back the same, also across formats.
TEST(RoundTrip, ExampleFiles) {
  for (const char* name : {"sections.lp", "demo.lp"}) {
    SCOPED_TRACE(name);
    Result<Model> m = LpTranslator::translate(testing::fixture(name));
    ASSERT_TRUE(m.has_value()) << m.error().display();
    expect_round_trip<LpTranslator>(*m);
  }
  for (const char* name : {"quadratic.mps", "demo.mps"}) {
    SCOPED_TRACE(name);
    Result<Model> m = MpsTranslator::translate(testing::fixture(name));
    ASSERT_TRUE(m.has_value()) << m.error().display();
    expect_round_trip<MpsTranslator>(*m);
    expect_round_trip<LpTranslator>(*m);
  }
}

}  // namespace
}  // namespace zelkmodel::translate
