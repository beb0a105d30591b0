// Expressions built by the everyday operators against a plain reference that applies every
// term one at a time to sorted vectors: stores start inline and grow past it, shrink by
// scaling and cleaning, are copied, moved and added to themselves, and must hold the same
// entries, orders, coefficient bits and part presence, and give the same text as an
// expression built from the reference by the raw builders into heap stores.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "zelkmodel/core/expression.hpp"
#include "zelkmodel/core/ops/expr.hpp"
#include "zelkmodel/core/ops/vref.hpp"

namespace zelkmodel::core {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A coefficient's bits, every NaN alike (arithmetic does not fix a NaN's sign or payload).
std::uint64_t bits(double b) { return std::bit_cast<std::uint64_t>(std::isnan(b) ? kNaN : b); }

// `b` or its negation (the sign bit flipped, as the stores negate), for a sign of -1.0.
double signed_by(double sign, double b) { return sign < 0.0 ? -b : b; }

using Terms = std::vector<OneVarTerm>;

// Adds `bias` to the entry of `id`, inserting it in order; 0.0 is ignored.
void add_term(Terms& terms, VarId id, double bias) {
  if (bias == 0.0) return;
  auto it = std::ranges::lower_bound(terms, id, {}, &OneVarTerm::idx);
  if (it == terms.end() || it->idx != id) it = terms.insert(it, {id, 0.0});
  it->bias += bias;
}

struct Row {
  VarId idx;
  Terms terms;
};

// The plain expression: sorted vectors, every rule spelled out.
struct Ref {
  double offset = 0.0;
  Terms linear;
  bool has_quadratic = false;
  std::vector<Row> rows;

  void add_pair(VarId i, VarId j, double bias) {
    if (bias == 0.0) return;
    const VarId row = std::min(i, j);
    auto it = std::ranges::lower_bound(rows, row, {}, &Row::idx);
    if (it == rows.end() || it->idx != row) it = rows.insert(it, {row, {}});
    add_term(it->terms, std::max(i, j), bias);
  }
  // The sum of `other` times `sign` (1.0 or -1.0): offsets summed, entries added one by one
  // skipping zeros, a lacking quadratic part copied whole.
  void add(const Ref& other, double sign) {
    offset = signed_by(sign, other.offset) + offset;
    for (const OneVarTerm& t : other.linear) add_term(linear, t.idx, signed_by(sign, t.bias));
    if (!other.has_quadratic) return;
    if (!has_quadratic) {
      has_quadratic = true;
      rows = other.rows;
      for (Row& r : rows) {
        for (OneVarTerm& t : r.terms) t.bias = signed_by(sign, t.bias);
      }
      return;
    }
    for (const Row& r : other.rows) {
      for (const OneVarTerm& t : r.terms) add_pair(r.idx, t.idx, signed_by(sign, t.bias));
    }
  }
  void scale(double k) {
    offset *= k;
    if (k == 0.0) {
      linear.clear();
      rows.clear();
      return;
    }
    for (OneVarTerm& t : linear) t.bias *= k;
    for (Row& r : rows) {
      for (OneVarTerm& t : r.terms) t.bias *= k;
    }
  }
  // Times the variable `x` (no quadratic part): the offset becomes x's coefficient, each
  // term meets x under the binary rule (x * x = x) or the real one (a square).
  Ref times(VarId x, bool binary) const {
    Ref r;
    if (offset != 0.0) add_term(r.linear, x, offset);
    for (const OneVarTerm& t : linear) {
      if (t.idx == x && binary) {
        add_term(r.linear, x, t.bias);
      } else if (t.bias != 0.0) {
        r.has_quadratic = true;
        r.add_pair(x, t.idx, t.bias);
      }
    }
    return r;
  }
  void clean() {
    std::erase_if(linear, [](const OneVarTerm& t) { return t.bias == 0.0; });
    for (Row& r : rows) std::erase_if(r.terms, [](const OneVarTerm& t) { return t.bias == 0.0; });
  }
  bool has_nan() const {
    bool nan = std::isnan(offset);
    for (const OneVarTerm& t : linear) nan = nan || std::isnan(t.bias);
    for (const Row& r : rows) {
      for (const OneVarTerm& t : r.terms) nan = nan || std::isnan(t.bias);
    }
    return nan;
  }
};

// Offset, entries and rows with their bits, and whether the quadratic part is present.
struct Shape {
  std::uint64_t offset;
  std::vector<std::pair<VarId, std::uint64_t>> linear;
  bool has_quadratic;
  std::vector<std::pair<VarId, std::vector<std::pair<VarId, std::uint64_t>>>> rows;
  bool has_higher_order;
  friend bool operator==(const Shape&, const Shape&) = default;
};

std::vector<std::pair<VarId, std::uint64_t>> entries(auto&& terms) {
  std::vector<std::pair<VarId, std::uint64_t>> out;
  for (const OneVarTerm& t : terms) out.emplace_back(t.idx, bits(t.bias));
  return out;
}

Shape shape(const Expression& e) {
  Shape s{bits(e.offset()),
          entries(e.linear_part()),
          e.quadratic_part().has_value(),
          {},
          e.higher_order_part().has_value()};
  if (e.quadratic_part()) {
    for (const TwoVarTerm& row : e.quadratic_part()->adj()) {
      s.rows.emplace_back(row.idx, entries(row.neighborhood));
    }
  }
  return s;
}

Shape shape(const Ref& r) {
  Shape s{bits(r.offset), entries(r.linear), r.has_quadratic, {}, false};
  for (const Row& row : r.rows) s.rows.emplace_back(row.idx, entries(row.terms));
  return s;
}

// The reference as an expression, built by the raw builders into heap stores.
Expression rebuilt(const Ref& r, const ArcEnv& env) {
  Linear linear;
  linear.biases().reserve(8);
  for (const OneVarTerm& t : r.linear) linear.biases().push_back(t.idx, t.bias);
  std::optional<Quadratic> q;
  if (r.has_quadratic) {
    q.emplace();
    for (const Row& row : r.rows) {
      q->push_back_empty(row.idx);
      Neighborhood& stored = q->index_mut(row.idx);
      stored.reserve(8);
      for (const OneVarTerm& t : row.terms) stored.push_back(t.idx, t.bias);
    }
  }
  return Expression(env, r.offset, std::move(linear), std::move(q));
}

double draw_bias(std::mt19937& rng) {
  const double pool[] = {0.0, -0.0, 1.0, -1.0, 0.5, 3.0, 1e100, -1e100, 1e-300};
  if (rng() % 150 == 0) return kNaN;
  return pool[rng() % std::size(pool)];
}

class SmallLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int k = 0; k < 10; ++k) {
      const Vtype t = k % 3 == 0 ? Vtype::Real : Vtype::Binary;
      ids_.push_back(env_.insert("v" + std::to_string(k), t, std::nullopt)->id());
    }
  }
  bool binary(VarId id) const { return id % 3 != 0; }
  VarRef var(VarId id) const { return VarRef(env_, id); }

  // A small operand and its reference: a number times a variable, the product of two
  // variables times a number, or a variable plus a number.
  std::pair<Expression, Ref> small(std::mt19937& rng) {
    const VarId x = ids_[rng() % ids_.size()];
    const VarId y = ids_[rng() % ids_.size()];
    const double c = draw_bias(rng);
    Ref r;
    switch (rng() % 3) {
      case 0: {
        r.offset = 0.0 * c;
        if (1.0 * c != 0.0) add_term(r.linear, x, 1.0 * c);
        return {ops::vref::mul(var(x), c).value(), r};
      }
      case 1: {
        Ref cx;
        cx.offset = 0.0 * c;
        if (1.0 * c != 0.0) add_term(cx.linear, x, 1.0 * c);
        Expression e = ops::vref::mul(var(x), c).value();
        return {ops::expr::mul(e, var(y)).value(), cx.times(y, binary(y))};
      }
      default: {
        r.offset = 0.0 + c;
        add_term(r.linear, x, 1.0);
        return {ops::vref::add(var(x), c).value(), r};
      }
    }
  }

  ArcEnv env_;
  std::vector<VarId> ids_;
};

TEST_F(SmallLayout, OperatorsMatchTermByTermReference) {
  for (int seed = 0; seed < 40; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    Expression e(env_);
    Ref ref;
    for (int step = 0; step < 300; ++step) {
      const unsigned op = rng() % 100;
      if (op < 30) {
        auto [f, fr] = small(rng);
        const bool sub = op % 2 == 1;
        ASSERT_TRUE(sub ? e.sub_assign(f) : e.add_assign(std::move(f)));
        ref.add(fr, sub ? -1.0 : 1.0);
      } else if (op < 45) {
        const VarId x = ids_[rng() % ids_.size()];
        const bool sub = op % 2 == 1;
        ASSERT_TRUE(sub ? e.sub_assign(var(x)) : e.add_assign(var(x)));
        add_term(ref.linear, x, sub ? -1.0 : 1.0);
      } else if (op < 52) {
        const double k = draw_bias(rng);
        e.add_assign(k);
        ref.offset += k;
      } else if (op < 58) {
        // Products of a linear expression of any size by a variable: one term takes the
        // direct path, more the general one.
        if (ref.has_quadratic) continue;
        const VarId x = ids_[rng() % ids_.size()];
        ASSERT_TRUE(e.mul_assign(var(x)));
        ref = ref.times(x, binary(x));
      } else if (op < 64) {
        const double k = rng() % 4 == 0 ? 0.0 : draw_bias(rng);
        e.mul_assign(k);
        ref.scale(k);
      } else if (op < 70) {
        // Added to itself, through a copy or directly.
        if (op % 2 == 0) {
          const Expression copy = e;
          ASSERT_TRUE(e.add_assign(copy));
        } else {
          ASSERT_TRUE(e.add_assign(e));
        }
        ref.add(Ref(ref), 1.0);
      } else if (op < 76) {
        e.linear_part().biases().clean();
        if (e.quadratic_part()) e.quadratic_part()->clean();
        ref.clean();
      } else if (op < 84) {
        // Copies and moves carry the inline entries.
        Expression copy(e);
        Expression moved(std::move(copy));
        if (op % 2 == 0) {
          e = moved;
        } else {
          e = std::move(moved);
        }
      } else if (op < 92) {
        // A large operand added to a small expression and back.
        Expression big(env_);
        Ref big_ref;
        for (int k = 0; k < 40; ++k) {
          auto [f, fr] = small(rng);
          ASSERT_TRUE(big.add_assign(f));
          big_ref.add(fr, 1.0);
        }
        ASSERT_TRUE(big.add_assign(e));
        big_ref.add(ref, 1.0);
        e = std::move(big);
        ref = std::move(big_ref);
      } else {
        ASSERT_TRUE(shape(e) == shape(ref)) << "step " << step << "\n"
                                            << e.debug() << "\n"
                                            << rebuilt(ref, env_).debug();
        const Expression want = rebuilt(ref, env_);
        EXPECT_EQ(e.debug(), want.debug());
        if (!ref.has_nan()) {
          EXPECT_EQ(e, want);
        }
      }
    }
    ASSERT_TRUE(shape(e) == shape(ref)) << e.debug() << "\n" << rebuilt(ref, env_).debug();
    EXPECT_EQ(e.debug(true), rebuilt(ref, env_).debug(true));
  }
}

// An entry whose id is the largest id never stays inline: it lives in the heap block alone.
TEST(SmallLayoutIds, LargestIdAndItsNeighbours) {
  constexpr VarId kMax = std::numeric_limits<VarId>::max();
  for (const VarId first : {VarId{0}, kMax - 1, kMax}) {
    for (const VarId second : {VarId{0}, kMax - 1, kMax}) {
      SCOPED_TRACE(std::to_string(first) + " then " + std::to_string(second));
      Linear l;
      Terms ref;
      l.add(first, 1.5);
      add_term(ref, first, 1.5);
      const Linear one = l;
      EXPECT_EQ(entries(one), entries(ref));
      l.add(second, 2.0);
      add_term(ref, second, 2.0);
      EXPECT_EQ(entries(l), entries(ref));
      EXPECT_EQ(entries(Linear(l)), entries(ref));
      Quadratic q;
      q.add(first, second, 0.5);
      EXPECT_EQ(q.index(first, second), 0.5);
      const Quadratic copy = q;
      EXPECT_EQ(copy.num_rows(), 1u);
      EXPECT_EQ(copy.index(second, first), 0.5);
      l *= 0.0;
      EXPECT_TRUE(l.empty());
      l.add(first, 1.0);
      EXPECT_EQ(l.index(first), 1.0);
    }
  }
}

}  // namespace
}  // namespace zelkmodel::core
