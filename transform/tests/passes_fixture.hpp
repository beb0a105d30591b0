// passes_fixture.hpp: building small models term by term and comparing expressions entry by
// entry, for the tests of the built-in passes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "zelkmodel/core/model.hpp"

namespace zelkmodel::transform::testing {

/// The value types that the models of the pass tests are built from; tests written inside
/// this namespace name them and the helpers below unqualified.
using types::Comparator;
using types::Sense;
using types::Vtype;

/// A product of named variables with a coefficient; no names is a constant.
struct Term {
  std::vector<std::string> vars;
  double c;
};

/// The sum of `terms` over the model's variables, built with the expression algebra (so the
/// product rules apply: a binary variable times itself is itself).
inline core::Expression poly(const core::Model& m, const std::vector<Term>& terms) {
  core::Expression out(m.env());
  for (const Term& t : terms) {
    core::Expression product(m.env(), t.c);
    for (const std::string& name : t.vars) {
      EXPECT_TRUE(product.mul_assign(m.var(name).value()).has_value()) << name;
    }
    EXPECT_TRUE(out.add_assign(std::move(product)).has_value());
  }
  return out;
}

/// Adds the constraint `poly(terms) cmp rhs` under `name`.
inline void constrain(core::Model& m, const std::string& name, const std::vector<Term>& terms,
                      types::Comparator cmp, double rhs) {
  auto c = core::Constraint::create(poly(m, terms), cmp, rhs, name);
  ASSERT_TRUE(c.has_value()) << name;
  ASSERT_TRUE(m.constraints.add_constraint(std::move(*c)).has_value()) << name;
}

inline void add_vars(core::Model& m, const std::vector<std::string>& names, types::Vtype vtype,
                     std::optional<core::LazyBounds> bounds = std::nullopt) {
  for (const std::string& name : names) {
    ASSERT_TRUE(m.add_var(name, vtype, bounds).has_value()) << name;
  }
}

inline core::LazyBounds range(double lower, double upper) {
  return {core::Bound::bounded(lower), core::Bound::bounded(upper)};
}

/// Bit patterns, so that -0.0 and 0.0 differ and NaN equals NaN.
inline std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

/// The two expressions hold the same entries in the same order with bit-equal floats, zero
/// entries, empty rows and the presence of each part included. Environments may differ.
inline void expect_same_entries(const core::Expression& a, const core::Expression& b) {
  EXPECT_EQ(bits(a.offset()), bits(b.offset())) << a.offset() << " vs " << b.offset();
  const auto same_row = [](const core::Neighborhood& x, const core::Neighborhood& y) {
    ASSERT_EQ(x.size(), y.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
      EXPECT_EQ(x.terms()[i].idx, y.terms()[i].idx);
      EXPECT_EQ(bits(x.terms()[i].bias), bits(y.terms()[i].bias))
          << "id " << x.terms()[i].idx << ": " << x.terms()[i].bias << " vs " << y.terms()[i].bias;
    }
  };
  same_row(a.linear_part().biases(), b.linear_part().biases());
  ASSERT_EQ(a.quadratic_part().has_value(), b.quadratic_part().has_value());
  if (a.quadratic_part()) {
    const auto rows_a = a.quadratic_part()->adj();
    const auto rows_b = b.quadratic_part()->adj();
    ASSERT_EQ(rows_a.size(), rows_b.size());
    for (std::size_t r = 0; r < rows_a.size(); ++r) {
      EXPECT_EQ(rows_a[r].idx, rows_b[r].idx);
      same_row(rows_a[r].neighborhood, rows_b[r].neighborhood);
    }
  }
  ASSERT_EQ(a.higher_order_part().has_value(), b.higher_order_part().has_value());
  if (a.higher_order_part()) {
    ASSERT_EQ(a.higher_order_part()->size(), b.higher_order_part()->size());
    for (std::size_t k = 0; k < a.higher_order_part()->size(); ++k) {
      const auto ea = a.higher_order_part()->entry(k);
      const auto eb = b.higher_order_part()->entry(k);
      EXPECT_TRUE(std::ranges::equal(ea.ids, eb.ids));
      EXPECT_EQ(bits(ea.bias), bits(eb.bias));
    }
  }
}

/// The objectives and the constraints (keys, order, comparators, right sides, left sides)
/// of the two models agree as `expect_same_entries` says.
inline void expect_same_model(const core::Model& a, const core::Model& b) {
  SCOPED_TRACE("objective");
  expect_same_entries(a.objective, b.objective);
  ASSERT_EQ(a.constraints.size(), b.constraints.size());
  auto it = b.constraints.begin();
  for (const auto& [key, c] : a.constraints) {
    SCOPED_TRACE(key);
    EXPECT_EQ(key, it->first);
    EXPECT_EQ(c.comparator, it->second.comparator);
    EXPECT_EQ(bits(c.rhs), bits(it->second.rhs));
    expect_same_entries(c.lhs, it->second.lhs);
    ++it;
  }
}

/// A model for comparing a pass with its one-substitution-per-variable reference: `n`
/// variables "v0", "v1", ... whose kinds cycle through `kinds` (Integer ones bounded in small
/// ranges around 0, a third of the Binary ones with a twin), an objective of about `terms`
/// random terms added in random order (squares, twin terms, higher-order terms when `higher`,
/// and terms cancelled to stored 0.0 entries included; coefficients that round), an offset
/// that may be -0.0, and constraints: a large one, small ones, one over a single variable.
inline core::Model random_model(unsigned seed, const std::vector<types::Vtype>& kinds, int n,
                                int terms, bool higher) {
  std::mt19937 rng(seed);
  const auto pick = [&rng](int k) { return static_cast<int>(rng() % static_cast<unsigned>(k)); };
  const auto coefficient = [&] { return (pick(2001) - 1000) / 300.0; };
  core::Model m = core::Model::create("random");
  std::vector<core::VarRef> vars;
  for (int i = 0; i < n; ++i) {
    const types::Vtype vtype = kinds[static_cast<std::size_t>(i) % kinds.size()];
    std::optional<core::LazyBounds> bounds;
    if (vtype == types::Vtype::Integer) bounds = range(-pick(4), 1 + pick(6));
    vars.push_back(m.add_var("v" + std::to_string(i), vtype, bounds).value());
    if (vtype == types::Vtype::Binary && pick(3) == 0) {
      vars.push_back(m.env().insert_inverted(vars.back()).value());
    }
  }
  const auto sum = [&](int count, int max_factors) {
    core::Expression out(m.env());
    for (int t = 0; t < count; ++t) {
      const double c = coefficient();
      core::Expression product(m.env(), c);
      const int factors = 1 + pick(max_factors);
      for (int f = 0; f < factors; ++f) {
        EXPECT_TRUE(product.mul_assign(vars[static_cast<std::size_t>(pick(n))]).has_value());
      }
      EXPECT_TRUE(out.add_assign(std::move(product)).has_value());
      if (pick(10) == 0) {  // cancelled: a stored 0.0 entry
        const core::VarRef& v = vars[static_cast<std::size_t>(pick(n))];
        EXPECT_TRUE(out.add_assign(core::Expression::from_var(v).value()).has_value());
        EXPECT_TRUE(out.sub_assign(core::Expression::from_var(v).value()).has_value());
      }
    }
    const int offset_kind = pick(3);
    out.set_offset(offset_kind == 0 ? -0.0 : offset_kind == 1 ? 0.0 : coefficient());
    return out;
  };
  const int max_factors = higher ? 3 : 2;
  m.set_objective(sum(terms, max_factors));
  const std::pair<const char*, int> constraints[] = {
      {"large", terms / 2}, {"small", 3}, {"tiny", 1}, {"other", 5}};
  for (const auto& [name, count] : constraints) {
    auto c = core::Constraint::create(sum(count, max_factors), types::Comparator::Le, 1.5, name);
    EXPECT_TRUE(c.has_value() && m.constraints.add_constraint(std::move(*c)).has_value());
  }
  return m;
}

/// The names of the environment's variables in its order.
inline std::vector<std::string> var_names(const core::ArcEnv& env) {
  std::vector<std::string> out;
  for (const core::VarRef& v : env.vars()) out.push_back(v.name().value());
  return out;
}

/// The same variables under the same ids in the same order, and `expect_same_model`.
inline void expect_same_model_and_variables(const core::Model& a, const core::Model& b) {
  expect_same_model(a, b);
  std::vector<core::VarId> ids_a;
  std::vector<core::VarId> ids_b;
  for (const core::VarRef& v : a.env().vars()) ids_a.push_back(v.id());
  for (const core::VarRef& v : b.env().vars()) ids_b.push_back(v.id());
  EXPECT_EQ(ids_a, ids_b);
  EXPECT_EQ(var_names(a.env()), var_names(b.env()));
}

}  // namespace zelkmodel::transform::testing
