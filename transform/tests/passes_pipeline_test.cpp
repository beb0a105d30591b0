#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "passes_fixture.hpp"
#include "zelkmodel/core/sqids.hpp"
#include "zelkmodel/transform/pass_manager.hpp"
#include "zelkmodel/transform/passes/binary_spin_pass.hpp"
#include "zelkmodel/transform/passes/equality_constraints_to_quadratic_penalty.hpp"
#include "zelkmodel/transform/passes/max_bias_analysis.hpp"
#include "zelkmodel/transform/passes/to_unconstrained_binary_pipeline.hpp"

// Inside the fixture's namespace: its helpers and value types need no using-declarations.
namespace zelkmodel::transform::testing {
namespace {

TEST(ToUnconstrainedBinaryPipeline, TenStepsInOrder) {
  const Pipeline before;
  const Pipeline p = ToUnconstrainedBinaryPipeline::create(3.0);
  const Pipeline after;
  EXPECT_EQ(std::stoull(after.name()->substr(9)), std::stoull(before.name()->substr(9)) + 2);
  EXPECT_EQ(p.name(), "constrained-to-unconstrained");
  using K = Pass::Kind;
  const std::vector<std::pair<K, std::string>> expected = {
      {K::Analysis, "check-specs"},
      {K::Transformation, "binary-spin"},
      {K::Transformation, "change-sense"},
      {K::Analysis, "specs"},
      {K::Transformation, "ge-to-le-constraints"},
      {K::Analysis, "min-value-for-constraint"},
      {K::Transformation, "le-to-eq-constraints"},
      {K::Transformation, "integer-to-binary"},
      {K::Analysis, "max-bias"},
      {K::Transformation, "equality-constraints-to-quadratic-penalty"}};
  std::vector<std::pair<K, std::string>> steps;
  for (const Pass& step : p.steps()) steps.emplace_back(step.kind(), step.name().value());
  EXPECT_EQ(steps, expected);
  EXPECT_TRUE(p.requirements()->empty());
  const NameSet satisfied = p.satisfies().value();
  EXPECT_EQ(std::set<std::string>(satisfied.begin(), satisfied.end()),
            (std::set<std::string>{"binary-spin", "change-sense", "ge-to-le-constraints",
                                   "le-to-eq-constraints", "integer-to-binary",
                                   "equality-constraints-to-quadratic-penalty"}));
  EXPECT_EQ(p.steps()[1].debug(),
            "Transformation(BinarySpinPass { vtype: Binary, prefix: Some(\"b\") })");
  EXPECT_EQ(p.steps()[9].debug(),
            "Transformation(EqualityConstraintsToQuadraticPenalty { penalty_scaling: 3.0 })");
}

// max 3x + 2y - 4z + x s over integers x in [0, 3], y in [-1, 2], binary z and spin s,
// subject to x + y >= 2, x - 2z + s <= 1 (named `cap`) and x + y + z == 4. The ">="
// constraint needs the integer-aware minimum: with the sum of negative coefficients alone
// its slack would force x + y == 2 and cut off the optimum x = y = 2.
core::Model small_integer_model(const std::string& cap = "cap") {
  core::Model m = core::Model::create("small", Sense::Maximize);
  add_vars(m, {"x"}, Vtype::Integer, range(0, 3));
  add_vars(m, {"y"}, Vtype::Integer, range(-1, 2));
  add_vars(m, {"z"}, Vtype::Binary);
  add_vars(m, {"s"}, Vtype::Spin);
  m.set_objective(poly(m, {{{"x"}, 3}, {{"y"}, 2}, {{"z"}, -4}, {{"x", "s"}, 1}}));
  constrain(m, "cover", {{{"x"}, 1}, {{"y"}, 1}}, Comparator::Ge, 2.0);
  constrain(m, cap, {{{"x"}, 1}, {{"z"}, -2}, {{"s"}, 1}}, Comparator::Le, 1.0);
  constrain(m, "sum", {{{"x"}, 1}, {{"y"}, 1}, {{"z"}, 1}}, Comparator::Eq, 4.0);
  return m;
}

// Calls `visit` with every assignment of `domains` (the values of variable id i at position
// i); `visit` returns false to stop.
template <class Visit>
void for_each_point(const std::vector<std::vector<double>>& domains, Visit visit) {
  std::vector<std::size_t> digit(domains.size(), 0);
  std::vector<double> sample(domains.size(), 0.0);
  while (true) {
    for (std::size_t i = 0; i < domains.size(); ++i) sample[i] = domains[i][digit[i]];
    if (!visit(std::as_const(sample))) return;
    std::size_t i = 0;
    while (i < digit.size() && ++digit[i] == domains[i].size()) digit[i++] = 0;
    if (i == digit.size()) return;
  }
}

// The best objective value and every assignment reaching it.
struct Optima {
  double value;
  std::vector<std::vector<double>> points;  // each by variable id
};

// Every assignment of `domains` (by variable id) that meets the constraints and has the
// smallest objective for Minimize, the largest for Maximize. Values compare exactly: the
// models here have coefficients that floats hold exactly.
Optima optima(const core::Model& m, const std::vector<std::vector<double>>& domains) {
  const bool minimize = m.sense == Sense::Minimize;
  const double worst = std::numeric_limits<double>::infinity();
  Optima best{minimize ? worst : -worst, {}};
  for_each_point(domains, [&](const std::vector<double>& sample) {
    for (const auto& [key, c] : m.constraints) {
      if (!c.evaluate_sample_quick(sample).value()) return true;
    }
    const double value = m.objective.evaluate_sample_quick(sample).value();
    if (value == best.value) best.points.push_back(sample);
    if (minimize ? value < best.value : value > best.value) best = {value, {sample}};
    return true;
  });
  return best;
}

// The domain of every variable of a binary model, by id: {0, 1}, and {0} for ids it lacks.
std::vector<std::vector<double>> binary_domains(const core::Model& m) {
  const std::vector<core::VarRef> bits = m.env().vars();
  std::vector<std::vector<double>> domains(bits.empty() ? 0 : bits.back().id() + 1,
                                           std::vector<double>{0.0});
  for (const core::VarRef& b : bits) domains[b.id()] = {0.0, 1.0};
  return domains;
}

// The rows `points` of the binary model `ir.model` mapped back by `pm`, each by the variable
// ids of `original`.
std::set<std::vector<double>> mapped_back(const PassManager& pm, const IR& ir,
                                          const std::vector<std::vector<double>>& points,
                                          const core::Model& original) {
  core::Solution sample = core::Solution::with_sense(Sense::Minimize);
  for (const core::VarRef& b : ir.model.env().vars()) {
    std::vector<double> column;
    for (const std::vector<double>& p : points) column.push_back(p[b.id()]);
    EXPECT_TRUE(sample.add_binary(b.name().value(), column));
  }
  sample.set_counts(std::vector<std::uint64_t>(points.size(), 1)).value();
  const Result<core::Solution> back = pm.backwards(std::move(sample), ir);
  EXPECT_TRUE(back.has_value()) << back.error().display();
  std::set<std::vector<double>> out;
  if (!back) return out;
  for (std::size_t r = 0; r < back->num_rows(); ++r) {
    std::vector<double> row;
    for (const core::VarRef& v : original.env().vars()) {
      row.push_back((*back)[r, v.name().value()]);
    }
    out.insert(std::move(row));
  }
  return out;
}

TEST(ToUnconstrainedBinaryPipeline, BestBinarySampleMapsBackToTheOptimum) {
  const core::Model original = small_integer_model();
  const Optima optimum = optima(original, {{0, 1, 2, 3}, {-1, 0, 1, 2}, {0, 1}, {-1, 1}});
  ASSERT_EQ(optimum.points, (std::vector<std::vector<double>>{{2, 2, 0, -1}}));

  const PassManager pm({ToUnconstrainedBinaryPipeline::create(5.0)});
  Result<IR> ir = pm.run(original.deep_clone());
  ASSERT_TRUE(ir.has_value()) << ir.error().display();
  const core::Model& qubo = ir->model;
  EXPECT_EQ(qubo.sense, Sense::Minimize);
  EXPECT_TRUE(qubo.constraints.empty());
  EXPECT_EQ(qubo.specs()->vtypes, types::VtypeSet(Vtype::Binary));

  // Every variable left is binary: brute force over all of them.
  ASSERT_LE(qubo.env().vars().size(), 16u);
  const Optima lowest = optima(qubo, binary_domains(qubo));
  ASSERT_EQ(lowest.points.size(), 1u);

  core::Solution sample = core::Solution::with_sense(Sense::Minimize);
  for (const core::VarRef& b : qubo.env().vars()) {
    ASSERT_TRUE(sample.add_binary(b.name().value(), std::vector<double>{lowest.points[0][b.id()]}));
  }
  sample.set_counts({1}).value();
  sample.set_obj_values(std::vector<double>{lowest.value});
  const Result<core::Solution> back = pm.backwards(std::move(sample), *ir);
  ASSERT_TRUE(back.has_value()) << back.error().display();
  EXPECT_EQ(back->variable_names(), (std::vector<std::string>{"z", "x", "y", "s"}));
  for (const core::VarRef& v : original.env().vars()) {
    const double value = (*back)[0, v.name().value()];
    EXPECT_EQ(value, optimum.points[0][v.id()]) << v.name().value();
  }
  EXPECT_EQ(back->obj_values(), std::vector<double>{optimum.value});
  EXPECT_EQ(back->feasible(), std::vector<bool>{true});
  EXPECT_EQ(back->sense(), Sense::Maximize);
}

// The pipeline takes `original`, and brute force over its binary model maps back to exactly
// the optima of `original` over `domains` (by variable id).
void expect_optima_come_back(const core::Model& original,
                             const std::vector<std::vector<double>>& domains) {
  const Optima optimum = optima(original, domains);
  const PassManager pm({ToUnconstrainedBinaryPipeline::create(5.0)});
  const Result<IR> ir = pm.run(original.deep_clone());
  ASSERT_TRUE(ir.has_value()) << ir.error().display();
  ASSERT_LE(ir->model.env().vars().size(), 16u);
  const Optima lowest = optima(ir->model, binary_domains(ir->model));
  EXPECT_EQ(mapped_back(pm, *ir, lowest.points, original),
            std::set<std::vector<double>>(optimum.points.begin(), optimum.points.end()));
}

// Names of constraints read from files or built from data: each gives its slack a valid
// name, one taken by a variable of the model included, and the optimum comes back.
TEST(ToUnconstrainedBinaryPipeline, AnyConstraintNameKeepsTheOptimum) {
  struct Case {
    const char* name;
    const char* taken;  // a variable of the model, named as the slack would be; or null
  };
  const Case cases[] = {{"c-2", nullptr},  {"cap 1", nullptr},   {"r.1", nullptr}, {"a+b", nullptr},
                        {"x[1]", nullptr}, {"c-2", "slack_c_2"}, {"c2", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.taken ? " with " + std::string(c.taken) : ""));
    core::Model original = small_integer_model(c.name);
    std::vector<std::vector<double>> domains = {{0, 1, 2, 3}, {-1, 0, 1, 2}, {0, 1}, {-1, 1}};
    if (c.taken) {
      add_vars(original, {c.taken}, Vtype::Binary);
      domains.push_back({0, 1});
    }
    expect_optima_come_back(original, domains);
  }
}

// Three inequalities whose names map to one slack name, in every order the rule treats
// differently, and with that name already held by a variable: none stops the pipeline.
// max 2a + b + 2c over binary a, b, c subject to a + b <= 1, b + c <= 1 and a - c >= 0.
TEST(ToUnconstrainedBinaryPipeline, NamesThatMapAlikeKeepTheOptimum) {
  struct Case {
    std::vector<std::string> names;
    const char* taken;  // a variable of the model, named as a slack would be; or null
  };
  const Case cases[] = {
      {{"a b", "a.b", "a_b"}, nullptr},
      {{"a_b", "a b", "a.b"}, nullptr},
      {{"r.1", "r-1", "r 1"}, nullptr},
      {{"\u00e9t\u00e9", "\u00e0t\u00e0", "\u00fct\u00fc"}, nullptr},
      {{"a b", "a.b", "a-b"}, "slack_a_b"},
      {{"a b", "a_b", "a.b"}, "slack_a_b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names[0] + ", " + c.names[1] + ", " + c.names[2] +
                 (c.taken ? " with " + std::string(c.taken) : ""));
    core::Model m = core::Model::create("alike", Sense::Maximize);
    add_vars(m, {"a", "b", "c"}, Vtype::Binary);
    m.set_objective(poly(m, {{{"a"}, 2}, {{"b"}, 1}, {{"c"}, 2}}));
    constrain(m, c.names[0], {{{"a"}, 1}, {{"b"}, 1}}, Comparator::Le, 1.0);
    constrain(m, c.names[1], {{{"b"}, 1}, {{"c"}, 1}}, Comparator::Le, 1.0);
    constrain(m, c.names[2], {{{"a"}, 1}, {{"c"}, -1}}, Comparator::Ge, 0.0);
    std::vector<std::vector<double>> domains(3, {0, 1});
    if (c.taken) {
      add_vars(m, {c.taken}, Vtype::Binary);
      domains.push_back({0, 1});
    }
    expect_optima_come_back(m, domains);
  }
}

TEST(ToUnconstrainedBinaryPipeline, RefusesModelsOutsideItsSpecs) {
  core::Model m = small_integer_model();
  add_vars(m, {"r"}, Vtype::Real);
  constrain(m, "real", {{{"r"}, 1}}, Comparator::Le, 1.0);
  const PassManager pm({ToUnconstrainedBinaryPipeline::create(5.0)});
  EXPECT_EQ(pm.run(std::move(m)).error().display(),
            "error in Analysis pass 'check-specs': model specs do not match the requirements.");
}

// A random small model over binary, spin and integer variables (some bounds negative), its
// variables' domains by id, and a point that meets every constraint.
struct Drawn {
  core::Model model;
  std::vector<std::vector<double>> domains;
};

// Names the k-th constraint a model draws (k counts down from the number of constraints).
using Namer = std::function<std::string(int k)>;

std::string numbered(int k) { return "c" + std::to_string(k); }

// Adds the variables v0 to v{n - 1} to `d`: binary, spin or integer (bounds from -2 to 3).
void draw_variables(const std::function<int(int)>& pick, Drawn& d, int n) {
  for (int i = 0; i < n; ++i) {
    const std::string name = "v" + std::to_string(i);
    const int kind = pick(3);
    if (kind == 2) {
      const int lower = pick(4) - 2;
      const int upper = lower + 1 + pick(2);
      add_vars(d.model, {name}, Vtype::Integer, range(lower, upper));
      d.domains.emplace_back();
      for (int v = lower; v <= upper; ++v) d.domains.back().push_back(v);
    } else {
      add_vars(d.model, {name}, kind == 0 ? Vtype::Binary : Vtype::Spin);
      d.domains.push_back(kind == 0 ? std::vector<double>{0, 1} : std::vector<double>{-1, 1});
    }
  }
}

// The variables `held` come first, binary and in no term: names a slack may want.
Drawn draw(std::mt19937& rng, const Namer& name = numbered, int most_constraints = 3,
           const std::vector<std::string>& held = {}) {
  const auto pick = [&rng](int k) { return static_cast<int>(rng() % static_cast<unsigned>(k)); };
  // Halves keep every value, penalty and energy exact in floats.
  const double objective_coefficients[] = {-3, -2, -1.5, -1, -0.5, 0.5, 1, 1.5, 2, 3};
  const double whole[] = {-2, -1, 1, 2};
  const double fractional[] = {-1.5, -0.5, 0.5, 0.25};
  Drawn d{core::Model::create("drawn", pick(2) == 0 ? Sense::Minimize : Sense::Maximize), {}};
  core::Model& m = d.model;
  add_vars(m, held, Vtype::Binary);
  d.domains.assign(held.size(), {0, 1});
  const int n = 2 + pick(7);
  draw_variables(pick, d, n);
  const auto var = [&](int i) { return "v" + std::to_string(i); };
  std::vector<Term> objective;
  for (int i = 0; i < n; ++i) objective.push_back({{var(i)}, objective_coefficients[pick(10)]});
  for (int q = pick(4); q > 0; --q) {
    objective.push_back({{var(pick(n)), var(pick(n))}, objective_coefficients[pick(10)]});
  }
  m.set_objective(poly(m, objective));

  std::vector<double> planted;
  for (const auto& domain : d.domains) {
    planted.push_back(domain[static_cast<std::size_t>(pick(static_cast<int>(domain.size())))]);
  }
  const Comparator comparators[] = {Comparator::Le, Comparator::Ge, Comparator::Eq};
  for (int k = 1 + pick(most_constraints); k > 0; --k) {
    const Comparator cmp = comparators[pick(3)];
    std::vector<Term> lhs;
    double value = 0.0;  // at the planted point
    std::vector<int> vars(static_cast<std::size_t>(n));
    std::iota(vars.begin(), vars.end(), 0);
    std::shuffle(vars.begin(), vars.end(), rng);
    for (int t = std::min(n, 1 + pick(3)); t > 0; --t) {
      const int i = vars[static_cast<std::size_t>(t - 1)];
      const double c = pick(6) == 0 ? fractional[pick(4)] : whole[pick(4)];
      lhs.push_back({{var(i)}, c});
      value += c * planted[held.size() + static_cast<std::size_t>(i)];
    }
    // Now and then a constant that stays on the left, as substitutions leave one.
    const double constant = pick(8) == 0 ? 0.5 : pick(8) == 0 ? -1.0 : 0.0;
    value += constant;
    // A whole right side of an inequality, mostly: one that is not is refused before the
    // left side is looked at.
    double rhs = value;
    if (cmp == Comparator::Le) rhs = std::ceil(value) + pick(3) + (pick(12) == 0 ? 0.5 : 0.0);
    if (cmp == Comparator::Ge) rhs = std::floor(value) - pick(3) - (pick(12) == 0 ? 0.5 : 0.0);
    std::string key = name(k);
    while (m.constraints.contains(key)) key = name(k);
    auto c = core::Constraint::create(poly(m, lhs), cmp, rhs, key);
    c->lhs.set_offset(constant);
    EXPECT_TRUE(m.constraints.add_constraint(std::move(*c)).has_value());
  }
  return d;
}

// What the brute force says about the inequalities of `drawn`, in collection order.
struct Inequality {
  std::string name;
  bool whole_values = true;  // the left side is whole at every point
  bool whole_rhs = true;
};

std::vector<Inequality> inequalities(const Drawn& d) {
  std::vector<Inequality> out;
  for (const auto& [key, c] : d.model.constraints) {
    if (c.comparator == Comparator::Eq) continue;
    Inequality q{key, true, std::trunc(c.rhs) == c.rhs};
    for_each_point(d.domains, [&](const std::vector<double>& sample) {
      const double value = c.lhs.evaluate_sample_quick(sample).value();
      q.whole_values = std::trunc(value) == value;
      return q.whole_values;
    });
    out.push_back(q);
  }
  return out;
}

// A penalty scaling under which no point that breaks an equality of the binary model can
// beat a feasible one: the objective's range over the smallest squared violation, over the
// smallest max-bias the binary model can have (its coefficients are multiples of 0.5).
double safe_scaling(const Drawn& d) {
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  double violation = 1.0;  // a slack equality is broken by a whole number
  for_each_point(d.domains, [&](const std::vector<double>& sample) {
    const double value = d.model.objective.evaluate_sample_quick(sample).value();
    low = std::min(low, value);
    high = std::max(high, value);
    for (const auto& [key, c] : d.model.constraints) {
      if (c.comparator != Comparator::Eq) continue;
      const double off = c.lhs.evaluate_sample_quick(sample).value() - c.rhs;
      if (off != 0.0) violation = std::min(violation, off * off);
    }
    return true;
  });
  return std::ceil((high - low) / (violation * 0.5)) + 1.0;
}

// What the pipeline made of a drawn model.
enum class Outcome : std::uint8_t { Solved, TooLarge, RefusedForBounds, RefusedForValues };

// The pipeline either refuses a model with an inequality that an integer slack cannot
// meet, naming it, or returns a binary model whose least-energy points map back to exactly
// the feasible optima of the original (brute-forced when it has at most 16 variables).
// `ir`, when given, receives the run's result.
Outcome run_drawn(const Drawn& d, std::optional<IR>* ir_out = nullptr) {
  const std::vector<Inequality> checks = inequalities(d);
  const bool acceptable = std::ranges::all_of(
      checks, [](const Inequality& q) { return q.whole_values && q.whole_rhs; });
  const PassManager pm({ToUnconstrainedBinaryPipeline::create(safe_scaling(d))});
  Result<IR> ir = pm.run(d.model.deep_clone());
  if (!ir) {
    EXPECT_FALSE(acceptable) << ir.error().display();
    // The first inequality with a problem is refused: bounds first, then values.
    const auto first = std::ranges::find_if(
        checks, [](const Inequality& q) { return !q.whole_values || !q.whole_rhs; });
    if (first == checks.end()) return Outcome::RefusedForValues;
    const std::string text = ir.error().display();
    if (text.starts_with("invalid bounds: ")) return Outcome::RefusedForBounds;
    EXPECT_TRUE(first->whole_rhs) << text;
    EXPECT_TRUE(
        text.starts_with("error in Transformation pass 'le-to-eq-constraints': "
                         "constraint '" +
                         first->name + "' cannot be met"))
        << text;
    return Outcome::RefusedForValues;
  }
  EXPECT_TRUE(acceptable);
  if (ir->model.env().vars().size() > 16) return Outcome::TooLarge;  // too many to enumerate
  const Optima expected = optima(d.model, d.domains);
  const Optima lowest = optima(ir->model, binary_domains(ir->model));
  std::set<std::vector<double>> want(expected.points.begin(), expected.points.end());
  EXPECT_EQ(mapped_back(pm, *ir, lowest.points, d.model), want);
  if (ir_out != nullptr) *ir_out = std::move(*ir);
  return Outcome::Solved;
}

TEST(ToUnconstrainedBinaryPipeline, KeepsTheOptimaOrRefusesRandomModels) {
  std::mt19937 rng(35);
  int solved = 0;
  int refused_for_values = 0;
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    const Outcome outcome = run_drawn(draw(rng));
    solved += outcome == Outcome::Solved;
    refused_for_values += outcome == Outcome::RefusedForValues;
  }
  // Both outcomes are exercised.
  EXPECT_GT(solved, 50);
  EXPECT_GT(refused_for_values, 20);
}

// Constraint names drawn from a few characters that the slack names keep or turn into "_"
// ("a_", "a.", "a -", "\u00e9\u00fc", ...), so that slack names clash often, three or more
// alike, in any order with names kept as they are. In every other model, variables hold the
// first names of "a_" and "a__" from the start, and half the names are "a_" or "a__", the
// others ending in "." and the code of one of those variables' ids, so as to map to the
// fallback that "a_" or "a__" needs ("a-.bM" gives "slack_a__bM"): no model is refused for
// a name.
TEST(ToUnconstrainedBinaryPipeline, NamesThatClashAfterTheMappingKeepTheOptima) {
  static const char* const kFirst[] = {"a", "\u00e9"};
  static const char* const kNext[] = {" ", ".", "-", "_", "\u00fc"};
  const std::vector<std::string> held = {"slack_a_", "slack_a__"};  // ids 0 and 1
  std::vector<std::string> codes;
  for (std::uint64_t id = 0; id < held.size(); ++id) {
    codes.push_back(core::sqids_encode(std::span<const std::uint64_t>(&id, 1)));
  }
  std::mt19937 rng(54);
  bool coded = false;
  const Namer name = [&](int) {
    if (coded && rng() % 2 == 0) return std::string(rng() % 2 == 0 ? "a_" : "a__");
    std::string out = coded ? "a" : kFirst[rng() % 2];
    const std::size_t n = 1 + rng() % 2;
    for (std::size_t i = 0; i < n; ++i) out += kNext[rng() % 5];
    // Maps to the fallback of "a_" (n = 1) or "a__" (n = 2).
    if (coded) out += "." + codes[n - 1];
    return out;
  };
  int solved = 0;
  int numbered = 0;  // models whose slacks needed a numbered name
  for (int trial = 0; trial < 2000; ++trial) {
    coded = trial % 2 == 1;
    SCOPED_TRACE(trial);
    std::optional<IR> ir;
    if (run_drawn(draw(rng, name, 5, coded ? held : std::vector<std::string>{}), &ir) !=
        Outcome::Solved) {
      continue;
    }
    ++solved;
    const auto* slacks = std::get_if<SlackVariables>(ir->cache.get("le-to-eq-constraints"));
    // The names drawn and the codes of ids 0 and 1 hold no digit: digits after the last "_"
    // of a slack's name number it (or, now and then, are a fallback code).
    numbered += slacks != nullptr && std::ranges::any_of(slacks->names, [](const std::string& s) {
                  const std::string_view tail = std::string_view(s).substr(s.rfind('_') + 1);
                  return !tail.empty() && std::ranges::all_of(tail, [](char c) {
                    return std::isdigit(static_cast<unsigned char>(c)) != 0;
                  });
                });
  }
  EXPECT_GT(solved, 50);
  EXPECT_GT(numbered, 10);
}

// The stale max-bias the dependency check now refuses: cached before binary-spin rewrote
// min -3 s1 s2 (largest coefficient 3, then 12), it made the penalty a quarter of its size
// and the least-energy point infeasible.
TEST(ToUnconstrainedBinaryPipeline, PenaltyAfterBinarySpinNeedsAFreshMaxBias) {
  core::Model m = core::Model::create("spins", Sense::Minimize);
  add_vars(m, {"s1", "s2"}, Vtype::Spin);
  m.set_objective(poly(m, {{{"s1", "s2"}, -3}}));
  constrain(m, "balance", {{{"s1"}, 1}, {{"s2"}, 1}}, Comparator::Eq, 0.0);
  const auto steps = [](bool fresh) {
    std::vector<Pass> out;
    if (!fresh) out.emplace_back(std::make_unique<MaxBiasAnalysis>());
    out.emplace_back(std::make_unique<BinarySpinPass>(Vtype::Binary));
    if (fresh) out.emplace_back(std::make_unique<MaxBiasAnalysis>());
    out.emplace_back(std::make_unique<EqualityConstraintsToQuadraticPenalty>(0.4));
    return out;
  };
  EXPECT_EQ(PassManager(steps(false)).run(m.deep_clone()).error().display(),
            "compilation error: Dependency issue: Pass 'equality-constraints-to-quadratic-penalty' "
            "requires 'max-bias', which is not satisfied.");

  const PassManager pm(steps(true));
  const Result<IR> ir = pm.run(m.deep_clone());
  ASSERT_TRUE(ir.has_value()) << ir.error().display();
  const Optima lowest = optima(ir->model, binary_domains(ir->model));
  EXPECT_EQ(mapped_back(pm, *ir, lowest.points, m),
            (std::set<std::vector<double>>{{-1, 1}, {1, -1}}));
}

}  // namespace
}  // namespace zelkmodel::transform::testing
