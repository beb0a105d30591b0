/*
 * Checks the evaluation of a whole solution against a model: an objective value per row, a flag
 * per constraint and row, a bounds flag per variable and row, and a feasibility flag that joins
 * the flags. The fixture builds one small model, and its rows() helper turns three value lists
 * into a solution, which the tests evaluate and compare with worked numbers or with evaluating the
 * same row by name. Other tests fix which error wins when several apply, and cover the random draw
 * and the merge that take a model. Tests may change the fixture's model, since gtest builds a new
 * fixture for each test.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "zelkmodel/core/direct_sample.hpp"
#include "zelkmodel/core/model.hpp"
#include "zelkmodel/core/ops/expr.hpp"

namespace zelkmodel::core {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

LazyBounds between(double lo, double hi) { return {Bound::bounded(lo), Bound::bounded(hi)}; }

// x Binary, i Integer [0, Unbounded), r Real [-2.5, 2.5]; objective 2 ~x + 3 i + r;
// constraint "le": i + r <= 4, constraint "eq": x == 1.
class EvaluateSolutionTest : public testing::Test {
 protected:
  // The member initialisers below run before this body, in declaration order, so m and the four
  // VarRefs are ready here. That order also fixes the ids: i is added second and gets id 1, which
  // the removed-variable test expects in its error.
  EvaluateSolutionTest() {
    Linear obj;
    obj.add(nx.id(), 2.0);
    obj.add(i.id(), 3.0);
    obj.add(r.id(), 1.0);
    m.set_objective(Expression(m.env(), 0.0, std::move(obj)));
    add("le", Linear::for_vars(i.id(), 1.0, r.id(), 1.0), Comparator::Le, 4.0);
    add("eq", Linear::for_var(x.id(), 1.0), Comparator::Eq, 1.0);
  }

  // ASSERT_TRUE returns from the function it stands in, so it needs a void function like this one
  // and could not be written in the constructor itself. After a failure the caller goes on.
  void add(std::string name, Linear lhs, Comparator cmp, double rhs) {
    ASSERT_TRUE(m.constraints.add_constraint(
        Constraint::create(Expression(m.env(), 0.0, std::move(lhs)), cmp, rhs, name).value()));
  }

  // A solution with the columns x, i, r holding the given rows.
  static Solution rows(std::vector<double> xs, std::vector<double> is, std::vector<double> rs) {
    Solution s;
    // EXPECT_TRUE rather than ASSERT_TRUE, because this function returns a Solution and a fatal
    // assertion needs a void function.
    EXPECT_TRUE(s.add_binary("x", xs));
    s.add_real("i", std::move(is)).value();
    s.add_real("r", std::move(rs)).value();
    // One count per row, with the number of rows taken from xs, so callers pass three lists of
    // equal length.
    s.set_counts(std::vector<std::uint64_t>(xs.size(), 1)).value();
    return s;
  }

  Model m = Model::create("m", Sense::Minimize);
  VarRef x = m.add_var("x", Vtype::Binary, std::nullopt).value();
  VarRef i = m.add_var("i", Vtype::Integer, std::nullopt).value();
  VarRef r = m.add_var("r", Vtype::Real, between(-2.5, 2.5)).value();
  // The twin ~x is a variable of its own in the environment, but rows() gives it no column: its
  // value follows from x as 1 - x.
  VarRef nx = m.env().insert_inverted(x).value();
};

TEST_F(EvaluateSolutionTest, EvaluatesEveryRow) {
  // Row 0 is x = 1, i = 3, r = 1: the objective is 2 * 0 + 9 + 1 = 10, and "le" compares 4 <= 4,
  // which holds with equality. Row 2 gives 15 + 2.5 = 17.5, and 7.5 <= 4 fails.
  Solution s = rows({1, 0, 1, 1}, {3, 1, 5, 0}, {1, 0.5, 2.5, -2.5});
  s.set_sense(Sense::Maximize);  // kept, although the model minimises
  s.set_counts({2, 1, 4, 1}).value();
  s.set_raw_energies(std::vector<double>{9, 8, 7, 6});
  s.set_timing(Timing{});
  // These zeros and the "stale" entry below stand for earlier results. Evaluation must replace
  // them in the returned solution, not add to them.
  s.set_obj_values(std::vector<double>{0, 0, 0, 0});
  s.set_constraint_results("stale", std::vector<bool>(4, true)).value();

  const Solution e = m.evaluate_solution(s).value();
  // 2 ~x + 3 i + r, with ~x = 1 - x.
  EXPECT_EQ(e.obj_values(), (std::vector<double>{10, 5.5, 17.5, -2.5}));
  // Just "le" and "eq": a surviving "stale" entry would make this 3.
  EXPECT_EQ(e.constraints().size(), 2u);
  EXPECT_EQ(e.constraints().at("le"), (std::vector<bool>{true, true, false, true}));
  EXPECT_EQ(e.constraints().at("eq"), (std::vector<bool>{true, false, true, true}));
  for (const auto& [name, flags] : e.variable_bounds()) {
    EXPECT_EQ(flags, std::vector<bool>(4, true));
  }
  // One entry each for x, i and r; the twin has none.
  EXPECT_EQ(e.variable_bounds().size(), 3u);
  // Row 1 fails through "eq", as its x is 0, and row 2 through "le".
  EXPECT_EQ(e.feasible(), (std::vector<bool>{true, false, false, true}));

  EXPECT_EQ(e.sense(), Sense::Maximize);
  EXPECT_EQ(e.columns(), s.columns());
  EXPECT_EQ(e.counts(), s.counts());
  EXPECT_EQ(e.raw_energies(), s.raw_energies());
  EXPECT_EQ(e.timing(), s.timing());
  EXPECT_EQ(s.obj_values(), (std::vector<double>{0, 0, 0, 0}));  // the input is unchanged
}

TEST_F(EvaluateSolutionTest, BoundsAreComparedExactly) {
  ASSERT_TRUE(m.add_var("f", Vtype::Real, LazyBounds{Bound::unbounded(), Bound::unbounded()}));
  // Rows 0 and 1 put r exactly on its bounds -2.5 and 2.5, which count as inside. Row 2 takes i
  // below 0, row 3 takes r to 2.6 with no tolerance, and row 4 holds NaN in both r and f.
  Solution s = rows({1, 1, 1, 1, 1}, {0, 1e300, -1, 0, 0}, {-2.5, 2.5, 0, 2.6, kNaN});
  s.add_real("f", {0, 0, 0, 0, kNaN}).value();

  const Solution e = m.evaluate_solution(s).value();
  EXPECT_EQ(e.variable_bounds().at("i"), (std::vector<bool>{true, true, false, true, true}));
  // A comparison with NaN is false, so the NaN in row 4 fails r's finite bounds, while f below has
  // no bound that it could fail.
  EXPECT_EQ(e.variable_bounds().at("r"), (std::vector<bool>{true, true, true, false, false}));
  EXPECT_EQ(e.variable_bounds().at("x"), std::vector<bool>(5, true));
  EXPECT_EQ(e.variable_bounds().at("f"), std::vector<bool>(5, true));  // NaN within no bound
  // Row 2 satisfies both constraints; only its i column is out of bounds.
  EXPECT_TRUE(e.constraints().at("le")[2] && e.constraints().at("eq")[2]);
  // Row 1 is within all its bounds but breaks "le", because its i is 1e300.
  EXPECT_EQ(e.feasible(), (std::vector<bool>{true, false, false, false, false}));
  // r is a term of the objective, so its NaN reaches the sum. An equality check could not test
  // this, since NaN differs from itself.
  EXPECT_TRUE(std::isnan((*e.obj_values())[4]));
}

TEST_F(EvaluateSolutionTest, WithoutRowsOrConstraints) {
  const Solution none = m.evaluate_solution(rows({}, {}, {})).value();
  // With no rows the results are still set, just empty, which differs from a solution that was
  // never evaluated.
  ASSERT_TRUE(none.obj_values() && none.feasible());
  EXPECT_TRUE(none.obj_values()->empty() && none.feasible()->empty());
  EXPECT_EQ(none.constraints().at("le"), std::vector<bool>());
  EXPECT_EQ(none.variable_bounds().at("r"), std::vector<bool>());

  // With no constraints left, feasibility rests on the bounds alone: the second row fails because
  // its i is -1.
  m.constraints = ConstraintCollection();
  const Solution e = m.evaluate_solution(rows({1, 1}, {0, -1}, {0, 0})).value();
  EXPECT_TRUE(e.constraints().empty());
  EXPECT_EQ(e.feasible(), (std::vector<bool>{true, false}));
}

TEST_F(EvaluateSolutionTest, ErrorsInTheOrderTheRowsMeetThem) {
  // Neither the objective nor a constraint uses this variable, yet a solution with rows must have
  // a column for it.
  ASSERT_TRUE(m.add_var("unused", Vtype::Real, std::nullopt));
  // Takes the solution by value, so a case can add zero-filled columns of a chosen length to its
  // own copy.
  const auto with = [](Solution s,
                       std::initializer_list<std::pair<const char*, std::size_t>> reals) {
    for (const auto& [name, n] : reals) s.add_real(name, std::vector<double>(n, 0.0)).value();
    return s;
  };
  // This solution lacks "unused" as well as r. Expecting the error for r shows that variables used
  // by the model's expressions are looked up first.
  Solution no_r;
  ASSERT_TRUE(no_r.add_binary("x", std::vector<double>{1}));
  no_r.add_real("i", {1}).value();
  Solution no_r_no_rows;
  no_r_no_rows.add_empty_binary("x").value();
  no_r_no_rows.add_empty_real("i").value();

  const ZelkModelError lacks_r(ErrorKind::Evaluation, "variable 'r' is not contained in sample");
  const ZelkModelError lacks_unused(ErrorKind::VariableNotExisting, "unused");
  struct Case {
    const char* what;
    Solution solution;
    std::optional<ZelkModelError> error;  // nullopt: succeeds
  };
  // A missing r fails even without rows, whereas a missing "unused" or an extra "w" matters only
  // once there is a row. If "unused" is missing and "w" is extra, "unused" is reported.
  const Case cases[] = {
      {"all columns", with(rows({1}, {1}, {1}), {{"unused", 1}}), std::nullopt},
      {"lacks a model variable", no_r, lacks_r},
      {"lacks a model variable, no rows", no_r_no_rows, lacks_r},
      {"lacks an unused variable", rows({1}, {1}, {1}), lacks_unused},
      {"lacks an unused variable, no rows", rows({}, {}, {}), std::nullopt},
      {"extra column", with(rows({1}, {1}, {1}), {{"unused", 1}, {"w", 1}}),
       ZelkModelError(ErrorKind::VariableNotExisting, "w")},
      {"extra column, no rows", with(rows({}, {}, {}), {{"unused", 0}, {"w", 0}}), std::nullopt},
      {"the fill comes before the column lookups", with(rows({1}, {1}, {1}), {{"w", 1}}),
       lacks_unused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result<Solution> e = m.evaluate_solution(c.solution);
    if (!c.error) {
      ASSERT_TRUE(e) << e.error().display();
      // In the case of an extra column without rows this loop also reaches "w", which the model
      // does not know: it still gets a bounds entry, of length 0.
      for (const auto& [name, column] : c.solution.columns()) {
        EXPECT_EQ(e->variable_bounds().at(name).size(), c.solution.num_rows());
      }
      continue;
    }
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error(), *c.error) << e.error().display();
  }
}

TEST_F(EvaluateSolutionTest, RemovedVariableIsReportedBeforeTheColumns) {
  // Another model over this environment substituted i away.
  Model other = Model::with_env("other", Sense::Minimize, m.env());
  other.set_objective(Expression::from_var(i).value());
  // The substitution takes i out of the environment that both models share, while the expressions
  // of m still refer to its id 1.
  ASSERT_TRUE(other.substitute(i, Expression(m.env(), 2.0)));
  // The solution has no columns at all, so a column check made first would report a missing name
  // instead of id 1.
  EXPECT_EQ(m.evaluate_solution(Solution()).error(),
            ZelkModelError(ErrorKind::VariableNotExisting, "1"));
  DirectSample sample;
  sample.insert("x", 1);
  sample.insert("r", 0);
  EXPECT_EQ(m.violated_constraints(sample).error(),
            ZelkModelError(ErrorKind::VariableNotExisting, "1"));
}

// The rows resolved once must give exactly what evaluating each row by name gives.
TEST_F(EvaluateSolutionTest, AgreesWithEvaluationByName) {
  Quadratic q;
  q.add(r.id(), i.id(), 0.1);
  q.add(r.id(), r.id(), -0.3);
  Linear lin = Linear::for_vars(nx.id(), 0.7, r.id(), 1.0 / 3.0);
  m.set_objective(Expression(m.env(), 0.2, std::move(lin), std::move(q)));
  // 0.1 + 0.2 rounds to exactly this double, so the right side is the sum that i = 1, r = 1
  // produces, not the literal 0.3.
  add("near", Linear::for_vars(i.id(), 0.1, r.id(), 0.2), Comparator::Eq, 0.30000000000000004);

  std::vector<double> xs, is, rs;
  for (int k = 0; k < 600; ++k) {
    xs.push_back(k % 2);
    is.push_back(k % 7);
    // fmod gives a value in [0, 5), so r stays in [-2.5, 2.5): k = 14 gives 5.18, then 0.18, then
    // -2.32. As x is 0 or 1 and i runs from 0 to 6, no row leaves its bounds.
    rs.push_back(std::fmod(k * 0.37, 5.0) - 2.5);
  }
  const Solution s = rows(xs, is, rs);
  const Solution e = m.evaluate_solution(s).value();
  for (std::size_t k = 0; k < s.num_rows(); ++k) {
    SCOPED_TRACE(k);
    const SampleView row(s, k);
    EXPECT_EQ((*e.obj_values())[k], m.objective.evaluate_sample(row).value());
    const ConstraintCollection violated = m.violated_constraints(row).value();
    // Joins the constraints only, which is enough to predict feasibility because the rows above
    // keep within their bounds.
    bool all = true;
    for (const auto& [key, c] : m.constraints) {
      EXPECT_EQ(e.constraints().at(key)[k], !violated.contains(key));
      all = all && !violated.contains(key);
    }
    EXPECT_EQ((*e.feasible())[k], all);
  }
}

TEST_F(EvaluateSolutionTest, RandomAndMergedSolutionsForAModel) {
  m.sense = Sense::Maximize;
  const Solution drawn = Solution::from_random(50, 7, m).value();
  // The same draw without a model. Equal columns and counts show that evaluating against m adds
  // results but leaves the drawn rows alone.
  const Solution plain = Solution::from_random(50, 7, m.env(), Sense::Maximize).value();
  EXPECT_EQ(drawn.columns(), plain.columns());
  EXPECT_EQ(drawn.counts(), plain.counts());
  EXPECT_EQ(drawn.sense(), Sense::Maximize);
  ASSERT_TRUE(drawn.obj_values() && drawn.feasible());
  EXPECT_EQ(drawn.obj_values()->size(), drawn.num_rows());
  EXPECT_EQ(drawn.constraints().size(), 2u);

  // The draw's own errors come before the evaluation.
  Model unbounded = Model::create();
  ASSERT_TRUE(unbounded.add_var("u", Vtype::Real, std::nullopt));
  EXPECT_EQ(Solution::from_random(3, 1, unbounded).error().kind(), ErrorKind::RandomSampling);

  // The row (1, 1, 0) is in both solutions and merges into one with count 2 and objective 0 + 3 =
  // 3. The row (0, 2, 0) keeps count 1 and gives 2 + 6 = 8.
  const Solution a = rows({1, 0}, {1, 2}, {0, 0});
  const Solution b = rows({1}, {1}, {0});
  const Solution merged = Solution::merge_many(std::vector<Solution>{a, b}, m).value();
  EXPECT_EQ(merged.counts(), (std::vector<std::uint64_t>{2, 1}));
  EXPECT_EQ(merged.obj_values(), (std::vector<double>{3, 8}));
  EXPECT_EQ(merged.constraints().at("eq"), (std::vector<bool>{true, false}));

  // With nothing to merge there is no evaluation, and the sense is Minimize although m now
  // maximises.
  const Solution empty = Solution::merge_many(std::vector<Solution>{}, m).value();
  EXPECT_FALSE(empty.obj_values());
  EXPECT_EQ(empty.sense(), Sense::Minimize);

  // Has no column for i or r, so the evaluation that belongs to the merge fails and its error is
  // what the caller gets.
  Solution lacking;
  ASSERT_TRUE(lacking.add_binary("x", std::vector<double>{1}));
  lacking.set_counts({1}).value();
  EXPECT_EQ(Solution::merge_many(std::vector<Solution>{lacking}, m).error().kind(),
            ErrorKind::Evaluation);
}

}  // namespace
}  // namespace zelkmodel::core

namespace zelkmodel::core {
namespace {

// Every column kind (byte columns converted into the shared blocks, float columns read in
// place, a twin read from its binary column) and a last block that is not full: each row's
// objective is bit for bit the evaluation of that row by name, and each flag is that row's
// comparison.
TEST(EvaluateSolution, EveryColumnKindAgreesBitForBitWithEvaluationByName) {
  Model m = Model::create("m", Sense::Minimize);
  const VarRef b = m.add_var("b", Vtype::Binary, std::nullopt).value();
  const VarRef s = m.add_var("s", Vtype::Spin, std::nullopt).value();
  const VarRef i = m.add_var("i", Vtype::Integer, std::nullopt).value();
  const VarRef r = m.add_var("r", Vtype::Real, std::nullopt).value();
  const VarRef nb = m.env().insert_inverted(b).value();
  Quadratic q;
  q.add(r.id(), i.id(), 0.1);
  q.add(s.id(), nb.id(), -0.3);
  q.add(r.id(), r.id(), 1.0 / 3.0);
  HigherOrder h;
  h.add(std::vector<VarId>{b.id(), s.id(), r.id()}, 0.7);
  m.set_objective(Expression(m.env(), 0.2, Linear::for_vars(nb.id(), 0.7, r.id(), 1.0 / 7.0),
                             std::move(q), std::move(h)));
  ASSERT_TRUE(m.constraints.add_constraint(
      Constraint::create(Expression(m.env(), 0.0, Linear::for_vars(i.id(), 0.1, r.id(), 0.2)),
                         Comparator::Le, 0.5, "le")
          .value()));

  std::mt19937 gen(9);
  std::uniform_real_distribution<double> real(-2.0, 2.0);
  std::vector<double> bs, ss, is, rs;
  for (int k = 0; k < 150; ++k) {
    bs.push_back(gen() % 2);
    ss.push_back(gen() % 2 ? 1.0 : -1.0);
    // The cast comes before the subtraction because gen() is unsigned: 2 - 4 would wrap round
    // instead of giving -2. Values run from -4 to 4, so negative ones break the lower bound 0 of
    // i.
    is.push_back(static_cast<double>(gen() % 9) - 4.0);
    rs.push_back(k == 77 ? kNaN : real(gen));
  }
  Solution sol;
  ASSERT_TRUE(sol.add_binary("b", bs));
  ASSERT_TRUE(sol.add_spin("s", ss));
  ASSERT_TRUE(sol.add_integer("i", is));
  sol.add_real("r", rs).value();
  sol.set_counts(std::vector<std::uint64_t>(bs.size(), 1)).value();

  const Solution e = m.evaluate_solution(sol).value();
  const Constraint& le = m.constraints.begin()->second;
  for (std::size_t k = 0; k < sol.num_rows(); ++k) {
    SCOPED_TRACE(k);
    const SampleView row(sol, k);
    const double want = m.objective.evaluate_sample(row).value();
    // Compares bit patterns because the objective of row 77 is NaN, which is unequal to itself,
    // and because 0.0 == -0.0 would hide a difference in sign.
    EXPECT_EQ(std::bit_cast<std::uint64_t>((*e.obj_values())[k]),
              std::bit_cast<std::uint64_t>(want));
    // For row 77 the left side is NaN and the comparison is false, so the flag must be false too.
    const bool holds = le.lhs.evaluate_sample(row).value() <= 0.5;
    EXPECT_EQ(e.constraints().at("le")[k], holds);
    EXPECT_EQ(e.variable_bounds().at("i")[k], is[k] >= 0);  // Integer: [0, Unbounded)
    bool within = true;
    for (const char* name : {"b", "s", "i", "r"}) {
      within = within && e.variable_bounds().at(name)[k];
    }
    EXPECT_EQ((*e.feasible())[k], holds && within);
  }
}

}  // namespace
}  // namespace zelkmodel::core
