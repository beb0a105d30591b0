// Writing models as LP text.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "model/lp/lp_internal.hpp"
#include "test_support.hpp"
#include "zelkmodel/translate/lp_translator.hpp"

namespace zelkmodel::translate {
namespace {

using core::LazyBounds;
using core::Model;
using core::Vtype;
using testing::constraint;
using testing::expr;
using types::Comparator;

// The model whose text is the fixture demo.lp.
Model demo_model() {
  // WorkedExample and Files compare the written text with demo.lp as a whole, so a change to a
  // name, bound, coefficient or sense here needs the matching change in the fixture.
  Model m = Model::create("demo");
  testing::var(m, "x", Vtype::Real);
  testing::var(m, "y", Vtype::Integer,
               LazyBounds{core::Bound::bounded(0), core::Bound::bounded(10)});
  testing::var(m, "b", Vtype::Binary);
  testing::var(m, "z", Vtype::Real, LazyBounds{core::Bound::unbounded(), core::Bound::unbounded()});
  // The keys spell products with '*', and the empty key holds the constant: this is 2 x + 3 y - b
  // + 1.5 x y + 4.
  m.objective = expr(m.env(), {{"x", 2}, {"y", 3}, {"b", -1}, {"x*y", 1.5}, {"", 4}});
  testing::add(m, constraint(m.env(), {{"x", 1}, {"y", 1}}, Comparator::Le, 10, "c1"));
  testing::add(m, constraint(m.env(), {{"y", 1}, {"z", -1}}, Comparator::Ge, -2, "c2"));
  testing::add(m, constraint(m.env(), {{"b", 1}, {"z", 1}}, Comparator::Eq, 1, "c3"));
  return m;
}

std::string written(const Model& m) {
  Result<std::string> text = LpTranslator::build_string(m);
  return text ? *text : "error: " + text.error().display();
}

TEST(LpWriter, WorkedExample) { EXPECT_EQ(written(demo_model()), testing::fixture("demo.lp")); }

// Without a name the header says "unnamed", and the section headings stay even when nothing stands
// under them.
TEST(LpWriter, EmptyModel) {
  EXPECT_EQ(
      written(Model::create()),
      "\\ Model unnamed\n\\ Problem name: unnamed\n\nMinimize\n\nSubject To\n\nBounds\n\n\nEnd");
}

// Objective and constraint lines; an empty left side means no constraint. Variables that
// only the constraints use join the objective as "+ 0 name".
TEST(LpWriter, ObjectiveAndConstraintTexts) {
  struct Case {
    testing::Terms objective;
    testing::Terms lhs;
    const char* objective_line;
    const char* constraint_line;
  };
  // A square or product in the objective is doubled inside "[ ] / 2", so -1 x*x becomes "- 2 x *
  // x"; a constraint's block is not halved, so 4 x*y stays 4. A leading positive term carries no
  // sign, but a lone constant does. In the fifth case "+ 0 z" precedes "+ 0 y" although y was
  // created first: the constraint's linear variable comes before the one found only in its
  // product.
  const Case cases[] = {
      {{{"", 5}}, {}, " + 5", ""},
      {{{"", -5}}, {}, " - 5", ""},
      {{}, {{"x", 2}}, " + 0 x", " c: 2 x <= 1"},
      {{{"x", -3}}, {{"x", -3}, {"y", 0.1}}, " - 3 x + 0 y", " c: - 3 x + 0.1 y <= 1"},
      {{{"x", 1}}, {{"x*y", 4}, {"z", 1}}, " 1 x + 0 z + 0 y", " c: [ 4 x * y ] + 1 z <= 1"},
      {{{"x*x", -1}, {"x", -2}, {"", 1e-7}},
       {{"x*y", -4}, {"y", -1}},
       " [ - 2 x * x ] / 2 - 2 x + 0 y + 0.0000001",
       " c: [ - 4 x * y ] - 1 y <= 1"},
      {{{"x", 1e21}},
       {{"x", 1}, {"y", 1}},
       " 1000000000000000000000 x + 0 y",
       " c: 1 x + 1 y <= 1"},
  };
  for (const Case& c : cases) {
    Model m = Model::create();
    for (const char* n : {"x", "y", "z"}) testing::var(m, n, Vtype::Real);
    m.objective = expr(m.env(), c.objective);
    // An empty left side adds no constraint at all, rather than one with no terms, so
    // constraint_line is then "" and a blank line remains under "Subject To".
    if (!c.lhs.empty()) testing::add(m, constraint(m.env(), c.lhs, Comparator::Le, 1, "c"));
    const std::string text = written(m);
    SCOPED_TRACE(text);
    // The needle runs from "Minimize" through "Bounds", so an extra term or line between them
    // fails the case. That also shows that a variable used nowhere, such as y in the first case,
    // gets no "+ 0" term.
    EXPECT_NE(text.find("Minimize\n" + std::string(c.objective_line) + "\nSubject To\n" +
                        c.constraint_line + "\nBounds\n"),
              std::string::npos);
  }
}

TEST(LpWriter, BoundsAndTypeLists) {
  Model m = Model::create("t");
  testing::var(m, "r", Vtype::Real, LazyBounds{core::Bound::unbounded(), core::Bound::bounded(3)});
  testing::var(m, "unused_int", Vtype::Integer);
  testing::var(m, "unused_bin", Vtype::Binary);
  std::vector<std::string> names;
  // These names are created after unused_bin yet expected before it, because used variables are
  // listed first. Among themselves they keep creation order, not alphabetical order: binary_10
  // follows binary_9.
  for (int k = 0; k < 30; ++k) names.push_back("binary_" + std::to_string(k));
  testing::Terms objective{{"r", 1}};
  for (const std::string& n : names) {
    testing::var(m, n, Vtype::Binary);
    objective[n] = 1;
  }
  m.objective = expr(m.env(), objective);
  const std::string text = written(m);
  // Every Integer and Real variable has a bounds line, used or not.
  // A variable without lower bound is freed first: "r <= 3" alone would read back with 0.
  EXPECT_NE(text.find("Bounds\n r free\n r <= 3\n unused_int >= 0\nBinaries\n binary_0 binary_1"),
            std::string::npos)
      << text;
  // The type lists name the variables the model uses, then the environment's others, so
  // that each reads back with its type.
  EXPECT_TRUE(text.ends_with("binary_29 unused_bin\nGenerals\n unused_int\nEnd")) << text;
  // The names wrap at 88 columns; continuation lines carry no leading blank.
  EXPECT_NE(text.find("binary_8 binary_9\nbinary_10"), std::string::npos) << text;
}

// The writer lists the variables a model uses in one walk of its own; on random models
// (stored zeros, inverted twins, removed variables) it lists what the core's listings give.
TEST(LpWriter, UsedVariablesAsTheCoreListsThem) {
  // The fixed seed, with plain remainders instead of library distributions, gives the same models
  // on each run and platform, so a round number from the trace is enough to reproduce a failure.
  std::mt19937 rng(43);
  // Dereferences the result without a check, so call it only once the listing is known to have
  // succeeded.
  const auto ids_of = [](const Result<std::vector<core::VarRef>>& refs) {
    std::vector<core::VarId> out;
    for (const core::VarRef& r : *refs) out.push_back(r.id());
    return out;
  };
  for (int round = 0; round < 300; ++round) {
    Model m = Model::create();
    const std::size_t n = 1 + rng() % 12;
    std::vector<core::VarRef> vars;
    for (std::size_t k = 0; k < n; ++k) {
      // Index 0 is Binary in every round, which gives insert_inverted below a variable that can
      // have a twin.
      const Vtype t = k % 3 == 0 ? Vtype::Binary : Vtype::Real;
      vars.push_back(testing::var(m, "v" + std::to_string(k), t));
    }
    if (rng() % 4 == 0) (void)m.env().insert_inverted(vars[0]);
    // Draws up to five terms, linear or quadratic, straight into the coefficient stores. Assigning
    // through index_mut means that a repeated key overwrites the earlier value instead of adding
    // to it. About a third of the values are 0.0, which leaves entries that are stored but
    // contribute nothing.
    const auto random_expression = [&] {
      core::Linear linear;
      core::Quadratic quadratic;
      for (int t = static_cast<int>(rng() % 6); t > 0; --t) {
        const core::VarId a = static_cast<core::VarId>(rng() % (n + 1));  // n: the twin, if any
        const core::VarId b = static_cast<core::VarId>(rng() % n);
        const double v = rng() % 3 == 0 ? 0.0 : 1.5;
        if (rng() % 2 == 0) {
          linear.index_mut(a) = v;
        } else {
          // The smaller id goes first, so a pair drawn as (5, 2) and one drawn as (2, 5) reach the
          // same entry; equal ids give a square.
          quadratic.index_mut(std::min(a, b), std::max(a, b)) = v;
        }
      }
      return core::Expression(m.env(), 0.0, std::move(linear), std::move(quadratic));
    };
    m.objective = random_expression();
    for (int c = static_cast<int>(rng() % 4); c > 0; --c) {
      testing::add(m, core::Constraint::create(random_expression(), Comparator::Le, 1.0,
                                               "c" + std::to_string(c))
                          .value());
    }
    // Removal comes after the expressions are built, so terms may still refer to the variable that
    // is gone. This is how a round can reach the error comparisons below.
    if (rng() % 4 == 0) m.env().remove(vars[rng() % n]);
    SCOPED_TRACE(round);
    // Taken only after the last change to the environment, and held to the end of the round
    // because used_variables reads through it.
    const core::ArcEnv::ReadGuard env(m.env());
    const Result<lp::internal::UsedVariables> used = lp::internal::used_variables(m, *env);
    const Result<std::vector<core::VarRef>> in_constraints = m.constraints.vars();
    // Success must agree before anything is dereferenced. When the constraints cannot be listed,
    // the error texts must match too, and the round ends there.
    ASSERT_EQ(used.has_value(), in_constraints.has_value());
    if (!used) {
      EXPECT_EQ(used.error().display(), in_constraints.error().display());
      continue;
    }
    EXPECT_EQ(used->in_constraints, ids_of(in_constraints));
    const Result<std::vector<core::VarRef>> in_model = m.vars();
    // in_model is a result of its own inside the outer one: the listing of the whole model can
    // fail, for instance over the objective, while the one for the constraints succeeds.
    ASSERT_EQ(used->in_model.has_value(), in_model.has_value());
    if (in_model) {
      EXPECT_EQ(*used->in_model, ids_of(in_model));
    } else {
      EXPECT_EQ(used->in_model.error().display(), in_model.error().display());
    }
  }
}

TEST(LpWriter, WrapLines) {
  // The twelve-letter word is longer than both widths tried below; it gets a line to itself and is
  // not split.
  const std::vector<std::string> words = {"aaaa", "bbbb", "cc", std::string(12, 'd'), "e"};
  EXPECT_EQ(lp::wrap_lines(words, 10),
            (std::vector<std::string>{"aaaa bbbb", "cc", std::string(12, 'd'), "e"}));
  // The blank that joins a word is not counted against the width: "aaaa bbbb" has 9 characters but
  // stays together at width 8, as 4 + 4 fits. At width 10, "cc" still moves to the next line,
  // since 9 + 2 is 11.
  EXPECT_EQ(lp::wrap_lines(words, 8),
            (std::vector<std::string>{"aaaa bbbb", "cc", std::string(12, 'd'), "e"}));
  EXPECT_TRUE(lp::wrap_lines({}, 88).empty());
}

TEST(LpWriter, Refusals) {
  Model spin = Model::create();
  testing::var(spin, "s", Vtype::Spin);  // unused, still refused
  EXPECT_EQ(written(spin),
            "error: translation error: LP files cannot contain variables of type SPIN");

  Model cubic = Model::create();
  for (const char* n : {"x", "y", "z"}) testing::var(cubic, n, Vtype::Real);
  testing::add(cubic, constraint(cubic.env(), {{"x*y*z", 1}}, Comparator::Le, 1, "c"));
  EXPECT_EQ(written(cubic),
            "error: translation error: cannot create an LP file from a model with higher order "
            "terms");
}

// A model of one variable `var`, in the objective with `coefficient` and `constant`, and
// in one constraint named `row`.
Model one_variable(const std::string& name, const std::string& var, const std::string& row,
                   double coefficient, double constant = 0.0) {
  // The name, variable, row and numbers go in unchecked by this helper, so that a refusal comes
  // from the writer when the test calls written.
  Model m = Model::create(name);
  testing::var(m, var, Vtype::Real);
  m.objective = expr(m.env(), {{var, coefficient}, {"", constant}});
  testing::add(m, constraint(m.env(), {{var, 1}}, Comparator::Ge, 1, row));
  return m;
}

// Names and numbers the text cannot carry exactly are refused, naming them; nothing is
// written.
TEST(LpWriter, NamesAndNumbersTheTextCannotCarry) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const std::string refused = "error: translation error: LP files cannot ";
  struct Case {
    Model model;
    std::string result;  // the error, or "" when the text reads back
  };
  const Case cases[] = {
      {one_variable("m", "x", "c: x + y >= 2\n d", 1),
       refused + "carry the constraint name 'c: x + y >= 2\n d': it holds white space or a "
                 "control character"},
      {one_variable("m", "x", "c:d", 1),
       refused + "carry the constraint name 'c:d': it holds ':' or '\\'"},
      {one_variable("m", "x", "d\\e", 1),
       refused + "carry the constraint name 'd\\e': it holds ':' or '\\'"},
      {one_variable("m", "x", "f\u2028g", 1),
       refused + "carry the constraint name 'f\u2028g': it holds white space or a control "
                 "character"},
      {one_variable("m\nSubject To\n c: x <= 1", "x", "c", 1),
       refused + "carry the model name 'm\nSubject To\n c: x <= 1': it holds a control "
                 "character or a line separator"},
      {one_variable("a: b", "x", "c", 1), refused + "carry the model name 'a: b': it holds ':'"},
      // Other readers take these characters for operators.
      {one_variable("m", "x", "c-1", 1), refused + "carry the constraint name 'c-1': it holds '-'"},
      {one_variable("m", "x", "a+b", 1), refused + "carry the constraint name 'a+b': it holds '+'"},
      {one_variable("m", "x", "c*1", 1), refused + "carry the constraint name 'c*1': it holds '*'"},
      {one_variable("m", "x", "c^1", 1), refused + "carry the constraint name 'c^1': it holds '^'"},
      {one_variable("m", "x", "x[1]", 1),
       refused + "carry the constraint name 'x[1]': it holds '['"},
      {one_variable("m", "x", "c]", 1), refused + "carry the constraint name 'c]': it holds ']'"},
      {one_variable("m", "x", "c/1", 1), refused + "carry the constraint name 'c/1': it holds '/'"},
      {one_variable("m", "x(2)", "c", 1),
       refused + "carry the variable name 'x(2)': it holds a character other than a letter, a "
                 "digit or '_'"},
      {one_variable("m", "End", "c", 1),
       refused + "carry the variable name 'End': it is an LP keyword"},
      {one_variable("m", "integer", "c", 1),
       refused + "carry the variable name 'integer': it is an LP keyword"},
      {one_variable("m", "integer2", "c", 1), ""},
      {one_variable("m", "x", "c", kNan), refused + "contain the coefficient NaN of x"},
      {one_variable("m", "x", "c", 1, -kInf), refused + "contain the constant -inf"},
      // Names the text carries as they are.
      {one_variable("my model (v2)", "free", "b_2(1)", 1), ""},
      {one_variable("", "x_1", "\u00e9t\u00e9", 1), ""},
      {one_variable("m", "x", "c_1", 1), ""},
      {one_variable("m", "x", "c(1)!#$%&,.;?@{|}~'\"`", 1), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    const std::string text = written(c.model);
    if (!c.result.empty()) {
      EXPECT_EQ(text, c.result);
      continue;
    }
    // Getting text out is not enough for an accepted name: the text is read back and must give a
    // model with equal contents.
    Result<Model> back = LpTranslator::translate(text);
    ASSERT_TRUE(back.has_value()) << back.error().display() << "\n" << text;
    EXPECT_TRUE(c.model.equal_contents(*back)) << text;
  }
  // A square of the objective is doubled in its block: beyond the float range it is refused.
  Model big = Model::create();
  testing::var(big, "x", Vtype::Real);
  // Doubling 1e308 gives 2e308, above the largest double of about 1.8e308. The message quotes the
  // coefficient as the model holds it, a 1 followed by 308 zeros, not the doubled value.
  big.objective = expr(big.env(), {{"x*x", 1e308}});
  EXPECT_EQ(written(big), refused + "contain the coefficient 1" + std::string(308, '0') +
                              " of x * x: doubled in the objective's quadratic block it overflows");
}

// The twin of a binary variable stays in the environment once made; only a term over it
// is refused, wherever it stands.
TEST(LpWriter, InvertedTwinRefusedOnlyWhenATermUsesIt) {
  struct Case {
    const char* label;
    testing::Terms objective;
    testing::Terms lhs;
    const char* text;  // null: written, without the twin's name
  };
  const char* kRefused =
      "error: translation error: LP files cannot contain variables of type InvertedBinary";
  // "~b" names the twin in a term. The first two rows have the twin in the environment but in no
  // term, and are written.
  const Case cases[] = {
      {"unused", {{"b", 1}}, {{"b", 1}, {"r", 1}}, nullptr},
      {"unused, no terms at all", {}, {}, nullptr},
      {"in the objective", {{"~b", 1}}, {}, kRefused},
      {"in a quadratic objective term", {{"b*~b", 1}}, {}, kRefused},
      {"in a left-hand side", {{"b", 1}}, {{"r", 1}, {"~b", -1}}, kRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Model m = Model::create();
    const core::VarRef b = testing::var(m, "b", Vtype::Binary);
    // The twin is made in every case, used or not, so the cases differ only in their terms.
    ASSERT_TRUE(m.env().insert_inverted(b));
    testing::var(m, "r", Vtype::Real);
    m.objective = expr(m.env(), c.objective);
    if (!c.lhs.empty()) testing::add(m, constraint(m.env(), c.lhs, Comparator::Le, 1, "c"));
    const std::string text = written(m);
    if (c.text) {
      EXPECT_EQ(text, c.text);
      continue;
    }
    EXPECT_TRUE(text.starts_with("\\ Model")) << text;
    EXPECT_EQ(text.find('~'), std::string::npos) << text;
    // r stands directly under the heading: the binary b gets no bounds line, and neither does its
    // twin.
    EXPECT_NE(text.find("Bounds\n r >= 0\n"), std::string::npos) << text;
  }
}

TEST(LpWriter, Files) {
  const std::string path = ::testing::TempDir() + "zm_lp_writer_test.lp";
  // Puts other content at the path first, so the comparison with the fixture shows that
  // back_translate replaces what was there.
  ASSERT_TRUE(LpTranslator::write_file("old content that is longer", path));
  Result<std::optional<std::string>> done = LpTranslator::back_translate(demo_model(), path);
  ASSERT_TRUE(done.has_value());
  // With a path given, success carries no string; the text is in the file.
  EXPECT_FALSE(done->has_value());
  EXPECT_EQ(testing::file_text(path), testing::fixture("demo.lp"));
  // Also needed by the last check of this test, which takes a file at this path as a sign that the
  // failed build wrote one.
  std::remove(path.c_str());

  Result<std::optional<std::string>> missing =
      LpTranslator::back_translate(demo_model(), "/nonexistent-dir/x.lp");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().display(), "translation error: No such file or directory (os error 2)");

  // A failure while building touches no file.
  Model spin = Model::create();
  testing::var(spin, "s", Vtype::Spin);
  EXPECT_FALSE(LpTranslator::back_translate(spin, path).has_value());
  // access returns 0 when the file exists, so any other value here means that none was created.
  EXPECT_NE(::access(path.c_str(), F_OK), 0);
}

}  // namespace
}  // namespace zelkmodel::translate
