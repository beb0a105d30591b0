// Dense QUBO matrices to models and back, and the translation targets.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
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

// Checks QuboTranslator in both directions. Going in, a flat row-after-row matrix becomes a model,
// compared through its description or against the core's dense builder. Going out, the bias of a
// product of two variables is split over two mirrored cells, and random models are compared with a
// plain term walk. Doubles are compared by bits or by printed text where NaN or the sign of zero
// matters, and the failure tables pin the exact error texts. This helper makes the trailing
// arguments optional and takes the names by value so that they can be moved on.
Result<Model> to_model(const std::vector<double>& m, std::uint64_t n,
                       std::optional<Vtype> vtype = std::nullopt,
                       std::optional<double> offset = std::nullopt,
                       std::optional<std::vector<std::string>> names = std::nullopt,
                       std::optional<std::string> name = std::nullopt) {
  return QuboTranslator::translate(m, n, vtype, offset, std::move(names), std::move(name));
}

TEST(Qubo, MatrixToModel) {
  // The cells (0,1) = 2 and (1,0) = 4 describe the same product, so they add up to the single bias
  // 6; the diagonal gives the linear biases 1 and 3.
  Result<Model> m = to_model({1, 2, 4, 3}, 2);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(testing::describe(*m),
            "unnamed Minimize | x_0:Binary[0,1] x_1:Binary[0,1] | x_0=1 x_0*x_1=6 x_1=3 | -");

  // Opposite triangles cancel; names, type, offset and model name as given.
  m = to_model({0, 2, -2, 5}, 2, Vtype::Spin, -1.5, std::vector<std::string>{"a", "b"}, "q");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(testing::describe(*m), "q Minimize | a:Spin[-1,1] b:Spin[-1,1] | #=-1.5 b=5 | -");
  EXPECT_FALSE(m->objective.has_higher_order());

  // A zero dimension with no values is a valid matrix: the model has no variables and its
  // objective is the offset alone.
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
  const double values[] = {
      0.0, -0.0, 1.0, -1.0, 0.5, 2.5, std::numeric_limits<double>::quiet_NaN()};
  std::mt19937 rng(13);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(values) - 1);
  // The sizes cover no variable, one, and both sides of a multiple of 16, with 40 ending midway
  // between two such multiples.
  for (const std::uint64_t n : {0u, 1u, 2u, 15u, 16u, 17u, 40u}) {
    for (int round = 0; round < 20; ++round) {
      std::vector<double> m(n * n);
      const bool sparse = round % 2 == 0;
      // In even rounds about three cells of four are forced to zero, which leaves long empty
      // stretches; odd rounds draw each cell from the table.
      for (double& v : m) v = sparse && rng() % 4 != 0 ? 0.0 : values[pick(rng)];
      SCOPED_TRACE(n);
      Result<Model> model = to_model(m, n, std::nullopt, -0.0);
      ASSERT_TRUE(model.has_value());
      // The expected expression is built in the model's own environment, so both sides speak of
      // the same variables.
      Result<core::Expression> expected =
          core::Expression::from_dense_quadratic(m, n, -0.0, model->env());
      ASSERT_TRUE(expected.has_value());
      // The debug texts are compared because a NaN bias equals nothing, itself included, but
      // prints the same on both sides.
      ASSERT_EQ(model->objective.debug(), expected->debug());
    }
  }
}

TEST(Qubo, MatrixToModelFailures) {
  struct Case {
    Result<Model> result;
    const char* error;
  };
  // The dimension 2^32 needs a refusal of its own: its square is 2^64, which wraps to 0 in 64-bit
  // arithmetic, so a check on the number of values alone could not be relied on. The name cases
  // show that a wrong count, a duplicate and a badly formed name each give their own message.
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
  // The two triangles 2 and 4 were merged into the bias 6, which comes back as 3 on each side, so
  // an asymmetric matrix returns symmetric. The third row and column belong to the unused
  // variable.
  EXPECT_EQ(q->matrix, (std::vector<double>{1, 3, 0, 3, 3, 0, 0, 0, 0}));
  EXPECT_EQ(q->offset, 0.5);
  EXPECT_EQ(q->vtype, Vtype::Binary);

  Result<Qubo> empty = QuboTranslator::back_translate(Model::create());
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->n, 0u);
  EXPECT_TRUE(empty->matrix.empty());
  // With no variable to take a type from, the result falls back to Binary.
  EXPECT_EQ(empty->vtype, Vtype::Binary);

  Model spin = Model::create();
  testing::var(spin, "s", Vtype::Spin);
  testing::var(spin, "t", Vtype::Spin);
  spin.objective = testing::expr(spin.env(), {{"s*t", -1}, {"t", 2}});
  q = QuboTranslator::back_translate(spin);
  ASSERT_TRUE(q.has_value());
  // The bias -1 of s*t is split into two halves of -0.5, while the linear bias 2 of t goes whole
  // to its diagonal cell.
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
  // With a and c gone, b and d take positions 0 and 1, and the bias 3 of b*d gives 1.5 in each
  // mirrored cell.
  EXPECT_EQ(q->matrix, (std::vector<double>{1, 1.5, 1.5, 2}));
}

// The matrix as the terms walk gives it, one term at a time, after the checks in their order.
Result<Qubo> reference_qubo(const Model& m) {
  // The order of these checks matters: a model can break several rules at once, and the random
  // test compares the error texts, so the first broken rule must be the one reported. The sense is
  // not checked here, as the random models keep the default one.
  if (m.objective.has_higher_order()) return fail(ErrorKind::ModelNotQuadratic);
  if (!m.constraints.empty()) return fail(ErrorKind::ModelNotUnconstrained);
  Result<std::vector<Vtype>> types = m.vtypes();
  if (!types) return std::unexpected(types.error());
  if (types->size() > 1) return fail(ErrorKind::Vtype, "model's variables must be a single vtype");
  Qubo q;
  q.vtype = types->empty() ? Vtype::Binary : types->front();
  if (q.vtype != Vtype::Binary && q.vtype != Vtype::Spin) {
    return fail(ErrorKind::Vtype, "model's vtype must be binary or spin");
  }
  // The guard stays alive to the end of the function because ids is a view into the environment
  // that pos reads for each term.
  const core::ArcEnv::ReadGuard env(m.env());
  const std::span<const core::VarId> ids = env->ids();
  for (const core::Variable& v : env->records()) q.variable_names.push_back(v.name.str());
  q.n = ids.size();
  q.matrix.assign(q.n * q.n, 0.0);
  // Binary search relies on the ids being in ascending order. With ids 1 and 3 left after
  // removals, id 3 gives position 1.
  const auto pos = [&](core::VarId id) {
    return static_cast<std::size_t>(std::ranges::lower_bound(ids, id) - ids.begin());
  };
  for (const core::ExprTerm& t : m.objective.items()) {
    const std::span<const core::VarId> v = t.ids();
    if (v.size() == 1) q.matrix[pos(v[0]) * q.n + pos(v[0])] = t.bias();
    if (v.size() == 2) {
      q.matrix[pos(v[0]) * q.n + pos(v[1])] = 0.5 * t.bias();
      q.matrix[pos(v[1]) * q.n + pos(v[0])] = 0.5 * t.bias();
    }
  }
  // The constant is taken from the objective directly; the walk above handles only terms of one or
  // two variables.
  q.offset = m.objective.offset();
  return q;
}

// Random objectives over random environments (shared or mixed types, inverted twins, removed
// variables, stored zeros and squares) give what the one-term-at-a-time walk gives.
TEST(Qubo, ModelToMatrixMatchesTheTermWalk) {
  const double values[] = {0.0, -0.0, 1.0, 2.5, -3.0, std::numeric_limits<double>::quiet_NaN()};
  std::mt19937 rng(19);
  for (int round = 0; round < 400; ++round) {
    Model m = Model::create();
    const std::size_t n = rng() % 40;
    std::vector<core::VarRef> vars;
    for (std::size_t k = 0; k < n; ++k) {
      // Every third round may mix in spins, about one variable in four, which leads to the refusal
      // of models with more than one type.
      const bool mixed = round % 3 == 0 && rng() % 4 == 0;
      const Vtype t = mixed ? Vtype::Spin : Vtype::Binary;
      vars.push_back(testing::var(m, "v" + std::to_string(k), t));
    }
    if (n > 0 && round % 7 == 0) (void)m.env().insert_inverted(vars[0]);
    // The remainder by n needs n > 0, so this is called only inside the loop below, which an empty
    // environment does not enter.
    const auto id = [&] { return vars[rng() % n].id(); };
    core::Linear linear;
    core::Quadratic quadratic;
    for (std::size_t k = 0; n > 0 && k < 3 * n; ++k) {
      const double v = values[rng() % std::size(values)];
      if (rng() % 3 == 0) {
        linear.index_mut(id()) = v;
      } else {
        const core::VarId a = id();
        const core::VarId b = rng() % 8 == 0 ? a : id();
        // The smaller id goes first, so a pair drawn in either order lands on the same entry, and
        // a later draw of that pair replaces the earlier value.
        quadratic.index_mut(std::min(a, b), std::max(a, b)) = v;
      }
    }
    m.objective = core::Expression(m.env(), 1.5, std::move(linear), std::move(quadratic));
    if (n > 1 && rng() % 4 == 0) {  // one or two variables removed
      // The first removal picks from the lower half and the second from the upper half, so the
      // same variable is never removed twice. For n = 5 the indices are 0 to 1 and 2 to 4; n > 1
      // keeps the lower half from being empty.
      m.env().remove(vars[rng() % (n / 2)]);
      if (rng() % 2 == 0) m.env().remove(vars[n / 2 + rng() % (n - n / 2)]);
    }
    SCOPED_TRACE(round);
    const Result<Qubo> got = QuboTranslator::back_translate(m);
    const Result<Qubo> expected = reference_qubo(m);
    ASSERT_EQ(got.has_value(), expected.has_value());
    // Both sides have failed here, so equal messages are all there is to compare.
    if (!got) {
      EXPECT_EQ(got.error().display(), expected.error().display());
      continue;
    }
    EXPECT_EQ(got->variable_names, expected->variable_names);
    EXPECT_EQ(got->vtype, expected->vtype);
    ASSERT_EQ(got->matrix.size(), expected->matrix.size());
    for (std::size_t k = 0; k < got->matrix.size(); ++k) {
      // Comparing bits tells -0.0 from 0.0 and lets a NaN match the same NaN, neither of which ==
      // would do.
      ASSERT_EQ(std::bit_cast<std::uint64_t>(got->matrix[k]),
                std::bit_cast<std::uint64_t>(expected->matrix[k]))
          << k;
    }
    // The upper triangle alone, row after row, holds the same values.
    std::vector<double> upper;
    // The callback is told how many values are needed and returns the storage to fill. It sizes
    // and zeroes upper first, and since the values go there, the returned matrix stays empty.
    Result<Qubo> half =
        QuboTranslator::back_translate_into(m, QuboLayout::UpperTriangle, [&](std::uint64_t count) {
          upper.assign(count, 0.0);
          return upper.data();
        });
    ASSERT_TRUE(half.has_value());
    EXPECT_TRUE(half->matrix.empty());
    const std::size_t n_vars = got->n;
    // Row r holds the cells from its diagonal to the end, so 3 variables give 3 + 2 + 1 = 6
    // values.
    ASSERT_EQ(upper.size(), n_vars * (n_vars + 1) / 2);
    std::size_t at = 0;
    for (std::size_t r = 0; r < n_vars; ++r) {
      // The position at runs on across rows and is not reset: for 3 variables it meets (0,0),
      // (0,1), (0,2), (1,1), (1,2), (2,2).
      for (std::size_t c = r; c < n_vars; ++c, ++at) {
        ASSERT_EQ(std::bit_cast<std::uint64_t>(upper[at]),
                  std::bit_cast<std::uint64_t>(expected->matrix[r * n_vars + c]));
      }
    }
  }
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
  // This model is both constrained and maximizing; the expected text below shows that the
  // constraints are checked before the sense.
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
  // The table points at the local models above, which therefore have to outlive it.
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
  // Only a symmetric matrix can come back unchanged: the mirrored -2 and -2 merge to -4 and are
  // halved to -2 again.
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
  // The number is pinned as well as the text, so reordering the enumerators or inserting one
  // before Cqm fails here.
  EXPECT_EQ(static_cast<int>(TranslationTarget::Cqm), 4);
  static_assert(sizeof(TranslationTarget) == 1);
}

}  // namespace
}  // namespace zelkmodel::translate
