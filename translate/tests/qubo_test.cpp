// Dense QUBO matrices to models and back, and the translation targets.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "zelkmodel/translate/qubo_translator.hpp"
#include "zelkmodel/translate/translation_target.hpp"

namespace zelkmodel::translate {
namespace {

using core::Model;
using core::Vtype;
using testing::Terms;

Result<Model> to_model(const std::vector<double>& m, std::uint64_t n,
                       std::optional<Vtype> vtype = std::nullopt,
                       std::optional<double> offset = std::nullopt,
                       std::optional<std::vector<std::string>> names = std::nullopt,
                       std::optional<std::string> name = std::nullopt) {
  return QuboTranslator::translate(m, n, vtype, offset, std::move(names), std::move(name));
}

TEST(Qubo, MatrixToModel) {
  Result<Model> m = to_model({1, 2, 4, 3}, 2);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(testing::describe(*m),
            "unnamed Minimize | x_0:Binary[0,1] x_1:Binary[0,1] | x_0=1 x_0*x_1=6 x_1=3 | -");

  // Opposite triangles cancel; names, type, offset and model name as given.
  m = to_model({0, 2, -2, 5}, 2, Vtype::Spin, -1.5, std::vector<std::string>{"a", "b"}, "q");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(testing::describe(*m), "q Minimize | a:Spin[-1,1] b:Spin[-1,1] | #=-1.5 b=5 | -");
  EXPECT_FALSE(m->objective.has_higher_order());

  m = to_model({}, 0, std::nullopt, 7.0);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(testing::describe(*m), "unnamed Minimize | - | #=7 | -");

  // Only the first n x n values are read.
  m = to_model({1, 0, 0, 1, 99}, 2, Vtype::Integer);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(
      testing::describe(*m),
      "unnamed Minimize | x_0:Integer[0,Unbounded] x_1:Integer[0,Unbounded] | x_0=1 x_1=1 | -");
}

// The objective is built block by block; it must equal the core's plain dense builder,
// zeros, negative zeros, cancelling pairs and NaN included, across block boundaries.
TEST(Qubo, MatrixToModelMatchesTheCoreDenseBuilder) {
  const double values[] = {0.0, -0.0, 1.0, -1.0, 0.5, 2.5, std::numeric_limits<double>::quiet_NaN()};
  std::mt19937 rng(13);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(values) - 1);
  for (const std::uint64_t n : {0u, 1u, 2u, 15u, 16u, 17u, 40u}) {
    for (int round = 0; round < 20; ++round) {
      std::vector<double> m(n * n);
      const bool sparse = round % 2 == 0;
      for (double& v : m) v = sparse && rng() % 4 != 0 ? 0.0 : values[pick(rng)];
      SCOPED_TRACE(n);
      Result<Model> model = to_model(m, n, std::nullopt, -0.0);
      ASSERT_TRUE(model.has_value());
      Result<core::Expression> expected =
          core::Expression::from_dense_quadratic(m, n, -0.0, model->env());
      ASSERT_TRUE(expected.has_value());
      ASSERT_EQ(model->objective.debug(), expected->debug());
    }
  }
}

TEST(Qubo, MatrixToModelFailures) {
  struct Case {
    Result<Model> result;
    const char* error;
  };
  Case cases[] = {
      {to_model(std::vector<double>(9), 3, std::nullopt, std::nullopt,
                std::vector<std::string>{"a", "b"}),
       "number of variable names does not match number of variables: is 2, expected 3"},
      {to_model({1, 2, 3}, 2), "translation error: QUBO matrix holds 3 values, expected 4"},
      {to_model({1}, std::uint64_t{1} << 32),
       "translation error: QUBO dimension 4294967296 is too large"},
      {to_model({1}, 1, Vtype::InvertedBinary), "unexpected Vtype: InvertedBinary"},
      {to_model({1, 0, 0, 1}, 2, std::nullopt, std::nullopt, std::vector<std::string>{"a", "a"}),
       "variable exists: a"},
      {to_model({1}, 1, std::nullopt, std::nullopt, std::vector<std::string>{"1a"}),
       "variable name '1a' invalid: must start with an alphabetic character."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    ASSERT_FALSE(c.result.has_value());
    EXPECT_EQ(c.result.error().display(), c.error);
  }
}

TEST(Qubo, ModelToMatrix) {
  Result<Model> m = to_model({1, 2, 4, 3}, 2, std::nullopt, 0.5, std::nullopt, "n");
  ASSERT_TRUE(m.has_value());
  testing::var(*m, "unused", Vtype::Real);  // a zero row and column; its type plays no part
  Result<Qubo> q = QuboTranslator::back_translate(*m);
  ASSERT_TRUE(q.has_value()) << q.error().display();
  EXPECT_EQ(q->name, "n");
  EXPECT_EQ(q->n, 3u);
  EXPECT_EQ(q->variable_names, (std::vector<std::string>{"x_0", "x_1", "unused"}));
  EXPECT_EQ(q->matrix, (std::vector<double>{1, 3, 0, 3, 3, 0, 0, 0, 0}));
  EXPECT_EQ(q->offset, 0.5);
  EXPECT_EQ(q->vtype, Vtype::Binary);

  Result<Qubo> empty = QuboTranslator::back_translate(Model::create());
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->n, 0u);
  EXPECT_TRUE(empty->matrix.empty());
  EXPECT_EQ(empty->vtype, Vtype::Binary);

  Model spin = Model::create();
  testing::var(spin, "s", Vtype::Spin);
  testing::var(spin, "t", Vtype::Spin);
  spin.objective = testing::expr(spin.env(), {{"s*t", -1}, {"t", 2}});
  q = QuboTranslator::back_translate(spin);
  ASSERT_TRUE(q.has_value());
  EXPECT_EQ(q->matrix, (std::vector<double>{0, -0.5, -0.5, 2}));
  EXPECT_EQ(q->vtype, Vtype::Spin);
}

// Removed variables leave gaps in the ids: positions follow the environment's order.
TEST(Qubo, ModelToMatrixAfterRemovals) {
  Model m = Model::create();
  const core::VarRef a = testing::var(m, "a", Vtype::Binary);
  testing::var(m, "b", Vtype::Binary);
  const core::VarRef c = testing::var(m, "c", Vtype::Binary);
  testing::var(m, "d", Vtype::Binary);
  m.objective = testing::expr(m.env(), {{"b", 1}, {"d", 2}, {"b*d", 3}});
  m.env().remove(a);
  m.env().remove(c);
  Result<Qubo> q = QuboTranslator::back_translate(m);
  ASSERT_TRUE(q.has_value()) << q.error().display();
  EXPECT_EQ(q->variable_names, (std::vector<std::string>{"b", "d"}));
  EXPECT_EQ(q->matrix, (std::vector<double>{1, 1.5, 1.5, 2}));
}

TEST(Qubo, ModelToMatrixFailures) {
  const auto model = [](const Terms& objective, Vtype second = Vtype::Binary) {
    Model m = Model::create();
    testing::var(m, "a", Vtype::Binary);
    testing::var(m, "b", second);
    testing::var(m, "c", Vtype::Binary);
    m.objective = testing::expr(m.env(), objective);
    return m;
  };
  Model cubic = model({{"a*b*c", 1}});
  Model constrained = model({{"a", 1}});
  constrained.sense = types::Sense::Maximize;
  testing::add(constrained,
               testing::constraint(constrained.env(), {{"a", 1}}, types::Comparator::Le, 1, "k"));
  Model maximize = model({{"a", 1}});
  maximize.sense = types::Sense::Maximize;
  struct Case {
    const Model* model;
    const char* error;
  };
  const Model mixed = model({{"a", 1}, {"b", 1}}, Vtype::Spin);
  const Model integer = model({{"b", 1}}, Vtype::Integer);
  const Case cases[] = {
      {&cubic, "the model is not linear or quadratic"},
      {&constrained, "the model is not unconstrained"},
      {&maximize, "the model's sense is not Minimize"},
      {&mixed, "unexpected Vtype: model's variables must be a single vtype"},
      {&integer, "unexpected Vtype: model's vtype must be binary or spin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Result<Qubo> q = QuboTranslator::back_translate(*c.model);
    ASSERT_FALSE(q.has_value());
    EXPECT_EQ(q.error().display(), c.error);
  }
}

TEST(Qubo, RoundTrip) {
  const std::vector<double> symmetric = {1, -2, 0.5, -2, 0, 3, 0.5, 3, -4};
  Result<Model> m = to_model(symmetric, 3, Vtype::Spin, 2.0);
  ASSERT_TRUE(m.has_value());
  Result<Qubo> q = QuboTranslator::back_translate(*m);
  ASSERT_TRUE(q.has_value());
  EXPECT_EQ(q->matrix, symmetric);
  EXPECT_EQ(q->offset, 2.0);
  EXPECT_EQ(q->vtype, Vtype::Spin);
}

TEST(TranslationTarget, Texts) {
  EXPECT_EQ(text(TranslationTarget::Qubo), "Qubo");
  EXPECT_EQ(text(TranslationTarget::Lp), "Lp");
  EXPECT_EQ(text(TranslationTarget::Mps), "Mps");
  EXPECT_EQ(text(TranslationTarget::Bqm), "Bqm");
  EXPECT_EQ(text(TranslationTarget::Cqm), "Cqm");
  EXPECT_EQ(static_cast<int>(TranslationTarget::Cqm), 4);
  static_assert(sizeof(TranslationTarget) == 1);
}

}  // namespace
}  // namespace zelkmodel::translate
