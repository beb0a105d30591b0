/*
 * Checks Model, which joins an objective, named constraints and a shared environment of variables.
 * Most tests use a fixture with three real variables, build expressions from their ids, and then
 * ask the model for its specs, listings, violated constraints or a substitution. Models and
 * expressions refer to the environment through a handle, so copying a model shares it and
 * deep_clone makes a new one. Several tests rest on this: removing a variable through one model is
 * felt by others that still hold its id.
 */
#include "zelkmodel/core/model.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "zelkmodel/core/direct_sample.hpp"
#include "zelkmodel/core/ops/expr.hpp"

namespace zelkmodel::core {
namespace {

using types::Ctype;
using types::CtypeSet;
using types::VtypeSet;

// A model over x, y, z (Real) unless a test adds more.
class ModelTest : public testing::Test {
 protected:
  // The members are initialised in this order: the model has to exist before variables are added,
  // and x, y, z get the ids 0, 1, 2, which some tests write as plain numbers.
  Model m = Model::create("m");
  VarRef x = m.add_var("x", Vtype::Real, std::nullopt).value();
  VarRef y = m.add_var("y", Vtype::Real, std::nullopt).value();
  VarRef z = m.add_var("z", Vtype::Real, std::nullopt).value();

  // Gives each id the coefficient 1, so the ids 0 and 2 with offset 2.0 stand for x + z + 2.
  Expression linear(std::initializer_list<VarId> ids, double offset = 0.0) {
    Linear lin;
    for (const VarId id : ids) lin.add(id, 1.0);
    return Expression(m.env(), offset, std::move(lin));
  }
  Expression product(VarId a, VarId b) {
    Quadratic q;
    q.add(a, b, 1.0);
    return Expression(m.env(), 0.0, Linear(), std::move(q));
  }
  void constrain(Expression lhs, Comparator cmp, double rhs, std::string name) {
    // The assertion leaves just this helper when it fails; the calling test is marked as failed
    // but runs on.
    ASSERT_TRUE(m.constraints.add_constraint(
        Constraint::create(std::move(lhs), cmp, rhs, std::move(name)).value()));
  }
  static std::vector<VarId> ids(const std::vector<VarRef>& vars) {
    std::vector<VarId> out;
    for (const VarRef& v : vars) out.push_back(v.id());
    return out;
  }
};

TEST(ModelCreation, Defaults) {
  const Model a = Model::create();
  const Model b = Model::create(std::nullopt, Sense::Maximize);
  EXPECT_EQ(a.name, "unnamed");
  EXPECT_EQ(a.sense, Sense::Minimize);
  EXPECT_EQ(b.sense, Sense::Maximize);
  // Each created model gets an environment of its own, and its empty objective is bound to that
  // same one.
  EXPECT_NE(a.env().id(), b.env().id());
  EXPECT_TRUE(a.objective.env().same(a.env()));
  EXPECT_EQ(a.objective.offset(), 0.0);
  EXPECT_TRUE(a.objective.linear_part().empty());
  EXPECT_FALSE(a.objective.quadratic_part() || a.objective.higher_order_part());
  EXPECT_TRUE(a.constraints.empty());

  const ArcEnv env;
  const Model shared = Model::with_env("", Sense::Minimize, env);
  // An empty name is kept as given; leaving the name out is what yields "unnamed".
  EXPECT_EQ(shared.name, "");
  EXPECT_TRUE(shared.env().same(env));
}

TEST_F(ModelTest, SetObjectiveKeepsOrReplacesTheSense) {
  m.set_objective(linear({x.id()}));
  EXPECT_EQ(m.sense, Sense::Minimize);
  m.set_objective(linear({y.id()}), Sense::Maximize);
  EXPECT_EQ(m.sense, Sense::Maximize);
  EXPECT_EQ(m.objective.linear(y.id()), 1.0);
  // The new objective replaces the old one and is not added to it, so x is gone.
  EXPECT_EQ(m.objective.linear(x.id()), 0.0);
}

TEST_F(ModelTest, VariablesComeFromTheEnvironment) {
  EXPECT_EQ(m.var("y").value().id(), y.id());
  // The error carries the name that was looked up, not just the kind.
  EXPECT_EQ(m.var("w").error(), ZelkModelError(ErrorKind::VariableNotExisting, "w"));
  EXPECT_EQ(m.add_var("x", Vtype::Binary, std::nullopt).error().kind(), ErrorKind::VariableExists);
  EXPECT_EQ(m.add_var("1x", Vtype::Binary, std::nullopt).error().kind(),
            ErrorKind::VariableNameInvalid);
  // A taken name leads to a new variable with another id, where add_var reports VariableExists.
  const VarRef fallback = m.add_var_with_fallback("x", Vtype::Real, std::nullopt, {}).value();
  EXPECT_NE(fallback.id(), x.id());
}

TEST_F(ModelTest, SpecsOfTheExampleModel) {
  m.set_objective(product(x.id(), y.id()));
  constrain(linear({x.id(), y.id(), z.id()}), Comparator::Le, 1, "c");
  const Specs s = m.specs().value();
  EXPECT_EQ(s.sense, Sense::Minimize);
  EXPECT_EQ(s.vtypes, VtypeSet(Vtype::Real));
  EXPECT_EQ(s.constraints, CtypeSet(Ctype::LessEqual));
  EXPECT_EQ(s.max_degree, 2u);
  EXPECT_EQ(s.max_constraint_degree, 1u);
  // z occurs in the constraint alone, so the count takes in more than the objective.
  EXPECT_EQ(s.max_num_variables, 3u);

  // Limits are inclusive and fields left unset do not restrict: degree 2 meets a limit of 2, while
  // 3 variables exceed a limit of 2.
  EXPECT_TRUE(m.satisfies(Specs{.max_degree = 2}).value());
  EXPECT_FALSE(m.satisfies(Specs{.max_num_variables = 2}).value());
}

TEST_F(ModelTest, SpecsWithoutConstraintsOrWithAQuadraticOne) {
  m.set_objective(linear({x.id()}), Sense::Maximize);
  Specs s = m.specs().value();
  EXPECT_EQ(s.constraints, CtypeSet());
  EXPECT_EQ(s.max_constraint_degree, 0u);
  EXPECT_EQ(s.max_degree, 1u);

  constrain(product(y.id(), z.id()), Comparator::Eq, 0, "q");
  constrain(linear({y.id()}), Comparator::Ge, 0, "g");
  s = m.specs().value();
  // The quadratic constraint leaves max_degree at 1, since that field describes the objective;
  // constraints have their own maximum, here 2 out of 2 and 1.
  EXPECT_EQ(s.max_degree, 1u);
  EXPECT_EQ(s.max_constraint_degree, 2u);
  EXPECT_EQ(s.constraints, (CtypeSet{Ctype::Equality, Ctype::GreaterEqual}));
  EXPECT_EQ(s.sense, Sense::Maximize);
}

TEST_F(ModelTest, VariableListings) {
  const VarRef b = m.add_var("b", Vtype::Binary, std::nullopt).value();
  const VarRef nb = m.env().insert_inverted(b).value();
  ASSERT_TRUE(m.add_var("unused", Vtype::Integer, std::nullopt));
  m.set_objective(linear({z.id(), nb.id()}));
  constrain(linear({y.id(), z.id()}), Comparator::Le, 1, "a");
  constrain(linear({b.id(), x.id()}), Comparator::Le, 1, "b");

  // The objective's variables first, twins and unused variables left out.
  EXPECT_EQ(ids(m.vars().value()), (std::vector<VarId>{z.id(), y.id(), x.id(), b.id()}));
  // Each type is listed once, in order of first use; Integer is missing because its variable is
  // unused.
  EXPECT_EQ(m.vtypes().value(), (std::vector<Vtype>{Vtype::Real, Vtype::Binary}));
  EXPECT_EQ(m.num_variables().value(), 4u);
}

TEST_F(ModelTest, RemovedVariablesAreReportedNotSkipped) {
  // Another model over the same environment substitutes y away while this one uses it.
  m.set_objective(linear({x.id(), y.id()}));
  // Built while y exists, so it keeps the id of y after the variable is removed.
  const Expression loose = linear({y.id()});
  Model other = Model::with_env("other", Sense::Minimize, m.env());
  other.set_objective(linear({y.id()}));
  // The replacement z does not contain y, so y leaves the environment that both models share.
  ASSERT_TRUE(other.substitute(y, linear({z.id()})));
  ASSERT_FALSE(m.var("y"));

  // The text is the id of y and not its name.
  const ZelkModelError gone(ErrorKind::VariableNotExisting, "1");
  EXPECT_EQ(m.vars().error(), gone);
  EXPECT_EQ(m.vtypes().error(), gone);
  EXPECT_EQ(m.num_variables().error(), gone);
  EXPECT_EQ(m.specs().error(), gone);
  EXPECT_EQ(m.satisfies(Specs{}).error(), gone);
  DirectSample sample;
  sample.insert("x", 1);
  sample.insert("z", 1);
  // The sample has values for the variables that remain, so the failure comes from the removed id
  // held by the expression.
  EXPECT_EQ(loose.evaluate_sample(sample).error(), gone);
  // Copies and equalities still work.
  EXPECT_TRUE(m.deep_clone().equal_contents(m));
}

TEST_F(ModelTest, SubstituteRemovesTheTargetUnlessTheReplacementHoldsIt) {
  m.set_objective(linear({x.id(), z.id()}));
  constrain(linear({x.id(), y.id()}), Comparator::Le, 4, "a");
  const Expression y_plus_1 = ops::expr::add(Expression::from_var(y).value(), 1.0);

  ASSERT_TRUE(m.substitute(x, y_plus_1));
  // x + z becomes (y + 1) + z, so the objective gains the offset 1.
  EXPECT_EQ(m.objective.offset(), 1.0);
  EXPECT_EQ(m.objective.linear(y.id()), 1.0);
  EXPECT_EQ(m.objective.linear(x.id()), 0.0);
  const Constraint& a = m.constraints["a"];
  EXPECT_EQ(a.lhs.offset(), 1.0);  // stays on the left side
  // x + y becomes (y + 1) + y = 2y + 1, while the right side stays at 4.
  EXPECT_EQ(a.lhs.linear(y.id()), 2.0);
  EXPECT_EQ(a.rhs, 4.0);
  EXPECT_EQ(m.var("x").error().kind(), ErrorKind::VariableNotExisting);

  const Expression z_plus_1 = ops::expr::add(Expression::from_var(z).value(), 1.0);
  // The replacement contains z itself, so z has to stay in the environment. The objective y + z +
  // 1 turns into y + z + 2.
  ASSERT_TRUE(m.substitute(z, z_plus_1));
  EXPECT_TRUE(m.var("z"));
  EXPECT_EQ(m.objective.offset(), 2.0);
}

// Substituting a binary variable away takes its inverted twin along (~b = 1 - b), so no
// twin is left linked to nothing; evaluation by name then works on what remains.
TEST(ModelSubstitute, ABinaryVariableTakesItsTwinAlong) {
  enum class With : std::uint8_t { C, BPlusC, Twin };  // the replacement of b
  struct Case {
    const char* label;
    bool use_twin;
    With with;
    std::vector<std::string> names_after;
    double objective;  // at b = c = 1 (b ignored once removed)
    double lhs;
  };
  // With b := c the twin becomes 1 - c, so at c = 1 the objective is 2 + 3 * 0 + 1 = 3 and the
  // left side is 1 + 0 * 1 = 1. If the replacement holds b or its twin, both variables stay and
  // the twin's terms are left alone. For b + c this gives 2 * 2 + 3 * 0 + 1 = 5 and 2 + 0 = 2; for
  // ~b it gives 2 * 0 + 3 * 0 + 1 = 1 and 0.
  const Case cases[] = {
      {"used twin", true, With::C, {"c"}, 3.0, 1.0},
      {"unused twin", false, With::C, {"c"}, 3.0, 1.0},
      {"replacement holds the target", true, With::BPlusC, {"b", "c", "~b"}, 5.0, 2.0},
      {"replacement holds the twin", true, With::Twin, {"b", "c", "~b"}, 1.0, 0.0},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.label);
    // Each case needs a fresh model, because a substitution can remove variables from the
    // environment.
    Model m = Model::create();
    const VarRef b = m.add_var("b", Vtype::Binary, std::nullopt).value();
    const VarRef c = m.add_var("c", Vtype::Binary, std::nullopt).value();
    // The twin is registered in each case, used or not, so the unused one also has to vanish along
    // with b.
    const VarRef twin = m.env().insert_inverted(b).value();
    const Expression eb = Expression::from_var(b).value();
    const Expression ec = Expression::from_var(c).value();
    const Expression etwin = Expression::from_var(twin).value();
    // 2b + 3~b + c and b + ~b c <= 1, or without the twin 2b + c and b <= 1.
    Expression objective = ops::expr::add(ops::expr::mul(eb, 2.0), ec).value();
    Expression lhs = eb;
    if (t.use_twin) {
      objective = ops::expr::add(std::move(objective), ops::expr::mul(etwin, 3.0)).value();
      lhs = ops::expr::add(std::move(lhs), ops::expr::mul(etwin, ec).value()).value();
    }
    m.set_objective(std::move(objective));
    ASSERT_TRUE(m.constraints.add_constraint(
        Constraint::create(std::move(lhs), Comparator::Le, 1, "k").value()));
    const Expression replacement = t.with == With::C      ? ec
                                   : t.with == With::Twin ? etwin
                                                          : ops::expr::add(eb, ec).value();

    ASSERT_TRUE(m.substitute(b, replacement));
    std::vector<std::string> names;
    // Reads the records of the environment itself, so a twin left behind would show up even if no
    // expression used it.
    for (const Variable& v : m.env().read()->records()) names.push_back(v.name.str());
    EXPECT_EQ(names, t.names_after);
    DirectSample sample;
    sample.insert("b", 1);
    sample.insert("c", 1);
    const Result<double> objective_value = m.objective.evaluate_sample(sample);
    ASSERT_TRUE(objective_value) << objective_value.error().display();
    EXPECT_EQ(*objective_value, t.objective);
    const Result<double> lhs_value = m.constraints["k"].lhs.evaluate_sample(sample);
    ASSERT_TRUE(lhs_value) << lhs_value.error().display();
    EXPECT_EQ(*lhs_value, t.lhs);
  }
}

TEST_F(ModelTest, SubstituteStopsAtTheFirstError) {
  m.set_objective(linear({x.id()}));
  constrain(linear({x.id()}), Comparator::Le, 1, "a");
  // A constraint over another environment fails the substitution.
  const ArcEnv elsewhere;
  const VarRef w = elsewhere.insert("w", Vtype::Real, std::nullopt).value();
  // The collection accepts a constraint over another environment; the mismatch comes to light
  // during the substitution.
  ASSERT_TRUE(m.constraints.add_constraint(
      Constraint::create(Expression::from_var(w), Comparator::Le, 1, "b").value()));
  constrain(linear({x.id()}), Comparator::Le, 1, "c");
  // A plain copy shares the environment but has its own objective and constraints, so it keeps
  // their state from before the failure.
  const Model before = m;

  const Expression two_y = ops::expr::mul(Expression::from_var(y).value(), 2.0);
  // The objective goes first and the constraints follow in insertion order: a is rewritten, b
  // fails and c is not reached.
  EXPECT_EQ(m.substitute(x, two_y).error().kind(), ErrorKind::DifferentEnvironments);
  // Nothing is rolled back after the failure: objective and constraint a already hold 2y in place
  // of x.
  EXPECT_EQ(m.objective.linear(y.id()), 2.0);
  EXPECT_EQ(m.constraints["a"].lhs.linear(y.id()), 2.0);
  EXPECT_TRUE(m.constraints["b"] == before.constraints["b"]);
  EXPECT_EQ(m.constraints["c"].lhs.linear(x.id()), 1.0);
  // x must outlive a failed substitution, since constraint c still refers to it.
  EXPECT_TRUE(m.var("x"));

  // A target of another environment fails on the objective: nothing changes.
  Model untouched = before;
  EXPECT_EQ(untouched.substitute(w, two_y).error().kind(), ErrorKind::DifferentEnvironments);
  EXPECT_TRUE(untouched == before);
}

TEST_F(ModelTest, ViolatedConstraints) {
  constrain(linear({x.id()}), Comparator::Le, 1, "le");
  ASSERT_TRUE(m.constraints.add_constraint(
      Constraint::create(linear({y.id()}), Comparator::Ge, 2).value()));  // key c1
  constrain(linear({x.id(), y.id()}), Comparator::Eq, 3, "eq");

  DirectSample sample;
  sample.insert("x", 1);
  sample.insert("y", 2);
  sample.insert("z", 0);
  // Each constraint is met exactly at its bound: 1 <= 1, 2 >= 2 and 1 + 2 = 3.
  EXPECT_TRUE(m.violated_constraints(sample).value().empty());

  // Inserting a name again replaces its value. With x = 5 and y = 0 all three fail: 5 > 1, 0 < 2
  // and 5 is not 3.
  sample.insert("x", 5);
  sample.insert("y", 0);
  const ConstraintCollection violated = m.violated_constraints(sample).value();
  std::vector<std::string> keys;
  for (const auto& [key, c] : violated) {
    keys.push_back(key);
    // In the result the generated key has become the constraint's real name, so auto_name is false
    // even for c1.
    EXPECT_EQ(c.name, key);
    EXPECT_FALSE(c.auto_name);
    EXPECT_TRUE(c.lhs.env().same(m.env()));
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"le", "c1", "eq"}));

  sample.insert("x", std::numeric_limits<double>::quiet_NaN());
  sample.insert("y", 2);
  // A comparison with NaN counts as violated, so both constraints that read x fail, while y = 2
  // still meets the Ge one.
  EXPECT_EQ(m.violated_constraints(sample).value().size(), 2u);  // le and eq

  // Every environment variable is read, used or not.
  DirectSample lacking;
  lacking.insert("x", 0);
  lacking.insert("y", 0);
  // No constraint uses z, yet its missing value is an error.
  EXPECT_EQ(m.violated_constraints(lacking).error(),
            ZelkModelError(ErrorKind::VariableNotExisting, "z"));
  // With no constraints the sample is not read, so even an empty one succeeds.
  m.constraints = ConstraintCollection();
  EXPECT_TRUE(m.violated_constraints(DirectSample()).value().empty());
}

TEST_F(ModelTest, DeepCloneAndEqualities) {
  m.set_objective(linear({x.id(), y.id()}, 2.0), Sense::Maximize);
  constrain(linear({x.id(), z.id()}), Comparator::Ge, 1, "a");

  const Model copy = m.deep_clone();
  EXPECT_NE(copy.env().id(), m.env().id());
  EXPECT_TRUE(copy.objective.env().same(copy.env()));
  EXPECT_TRUE(copy.constraints["a"].lhs.env().same(copy.env()));
  EXPECT_EQ(copy.sense, Sense::Maximize);
  EXPECT_TRUE(copy.equal_contents(m));
  EXPECT_TRUE(m.equal_contents(copy));
  // Deep clones live in another environment, so == tells them apart, while equal_contents looks
  // past the environment.
  EXPECT_FALSE(copy == m);

  // Copies share the environment: structurally equal; the sense is not compared by ==.
  Model same = m;
  EXPECT_TRUE(same == m);
  same.sense = Sense::Minimize;
  EXPECT_TRUE(same == m);
  // equal_contents does compare the sense, so of the two it is the one to use when the direction
  // matters.
  EXPECT_FALSE(same.equal_contents(m));

  Model renamed = m;
  // The name counts in both comparisons.
  renamed.name = "other";
  EXPECT_FALSE(renamed == m);
  EXPECT_FALSE(renamed.equal_contents(m));
}

// Every stored id counts, zero entries and the ids of quadratic and higher-order keys
// included; the model's own environment is never read, removed variables and all.
TEST_F(ModelTest, CheckVariablesComparesEveryStoredIdByName) {
  const Model copy = m.deep_clone();  // x, y, z under the same ids
  const ArcEnv& theirs = copy.env();
  const VarId w = theirs.insert("w", Vtype::Real, std::nullopt).value().id();  // id 3
  ArcEnv other;                                                                // y named "q"
  ASSERT_TRUE(other.insert("x", Vtype::Real, std::nullopt));
  ASSERT_TRUE(other.insert("q", Vtype::Real, std::nullopt));

  Linear zero_w;
  // Appended directly to the storage, since add would drop the zero term and leave nothing to
  // check.
  zero_w.biases().push_back(w, 0.0);
  Quadratic xy;
  xy.add(x.id(), y.id(), 1.0);
  HigherOrder xyz;
  const VarId key[] = {x.id(), y.id(), z.id()};
  xyz.add(key, 1.0);
  struct Case {
    const char* name;
    Expression e;
    bool ok;
  };
  // The parts are taken from expressions of the fixture and attached to another environment, so an
  // id is looked up under the name that environment gives it. Id 1 is y in the model but "q" in
  // other, which fails, while id 0 is "x" in both and passes.
  const Case cases[] = {
      {"deep copy, linear", Expression(theirs, 1.0, linear({0, 1, 2}).linear_part()), true},
      {"deep copy, quadratic", Expression(theirs, 0.0, {}, xy), true},
      {"deep copy, higher order", Expression(theirs, 0.0, {}, std::nullopt, xyz), true},
      {"a zero entry the model lacks", Expression(theirs, 0.0, zero_w), false},
      {"same id, other name, linear", Expression(other, 0.0, linear({1}).linear_part()), false},
      {"same id, other name, quadratic", Expression(other, 0.0, {}, xy), false},
      {"same id and name", Expression(other, 0.0, linear({0}).linear_part()), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Status st = m.check_variables(c.e);
    EXPECT_EQ(st.has_value(), c.ok);
    if (!st) {
      EXPECT_EQ(st.error().kind(), ErrorKind::DifferentEnvironments);
    }
  }

  constrain(linear({x.id()}), Comparator::Le, 1, "a");
  // Takes x out of the model's own environment while constraint a still uses it, so a lookup there
  // would fail.
  m.env().remove(VarRef(m.env(), x.id()));
  EXPECT_TRUE(m.check_variables(m.objective));
  EXPECT_TRUE(m.check_variables(m.constraints));  // own environment: not read
  ConstraintCollection foreign;
  ASSERT_TRUE(
      foreign.add_constraint(Constraint::create(Expression(other, 0.0, linear({1}).linear_part()),
                                                Comparator::Le, 1.0, "f")
                                 .value()));
  // A single constraint that does not match is enough to fail the whole collection.
  EXPECT_FALSE(m.check_variables(foreign));
}

TEST_F(ModelTest, DebugForm) {
  // The text ends with the environment's id, which differs between models, so it is read from m;
  // the sense does not appear in it.
  EXPECT_EQ(m.debug(), "Model { name: \"m\", objective: " + m.objective.debug() +
                           ", constraints: ConstraintCollection { data: {} }, environment_id: " +
                           std::to_string(m.env().id()) + " }");
}

}  // namespace
}  // namespace zelkmodel::core
