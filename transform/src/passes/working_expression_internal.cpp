#include "passes/working_expression_internal.hpp"

#include <algorithm>
#include <utility>

#include "zelkmodel/core/cancel.hpp"
#include "zelkmodel/error/internal_fault.hpp"

namespace zelkmodel::transform::internal {

using core::VarId;

WorkingExpression::WorkingExpression(const core::Expression& e)
    : env_(e.env()), offset_(e.offset()) {
  if (e.higher_order_part()) higher_order_ = *e.higher_order_part();
  bool fresh = false;
  for (const core::OneVarTerm& t : e.linear_part()) {
    if (t.bias != 0.0) linear_.emplace(t.idx, t.bias, fresh);
  }
  if (e.quadratic_part()) {
    for (const core::TwoVarTerm& row : e.quadratic_part()->adj()) {
      for (const core::OneVarTerm& t : row.neighborhood) {
        if (t.bias == 0.0) continue;
        quadratic_.emplace(pair_key(row.idx, t.idx), t.bias, fresh);
        link(row.idx, t.idx);
      }
    }
  }
  if (higher_order_) {
    for (const core::HigherOrder::Entry entry : higher_order_->iter_contrib()) {
      for (const VarId id : entry.ids) higher_order_ids_.emplace(id, true, fresh);
    }
  }
}

void WorkingExpression::link(VarId a, VarId b) {
  const auto add = [this](VarId from, VarId to) {
    bool fresh = false;
    std::uint32_t& head = heads_.emplace(from, kEnd, fresh);
    links_.push_back({to, head});
    head = static_cast<std::uint32_t>(links_.size() - 1);
  };
  add(a, b);
  if (a != b) add(b, a);
}

bool WorkingExpression::can_substitute(VarId target, const core::Expression& replacement) const {
  if (replacement.quadratic_part() && replacement.quadratic_part()->num_terms() != 0) {
    return false;
  }
  if (replacement.higher_order_part() && replacement.higher_order_part()->size() != 0) {
    return false;
  }
  if (higher_order_ids_.contains(target)) return false;
  return std::ranges::none_of(replacement.linear_part(), [&](const core::OneVarTerm& t) {
    return t.idx == target || quadratic_.contains(pair_key(target, t.idx));
  });
}

// The rebuild walks linear terms by id, then quadratic terms row by row and column by column;
// the target's products in that order are those by ascending partner: (p, target) in row p
// for p below the target, then the target's own row.
std::vector<WorkingExpression::Touched> WorkingExpression::take_terms(VarId target) {
  std::vector<Touched> out;
  if (const double* c = linear_.find(target)) {
    const double bias = *c;
    linear_.erase(target);
    if (bias != 0.0) out.push_back({target, true, bias});
  }
  const std::size_t first_product = out.size();
  if (const std::uint32_t* head = heads_.find(target)) {
    for (std::uint32_t k = *head; k != kEnd; k = links_[k].next) {
      const std::uint64_t key = pair_key(target, links_[k].partner);
      const double* c = quadratic_.find(key);
      if (c == nullptr) continue;  // removed since, or listed twice
      const double bias = *c;
      quadratic_.erase(key);
      if (bias != 0.0) out.push_back({links_[k].partner, false, bias});
    }
    heads_.erase(target);
  }
  std::sort(out.begin() + static_cast<std::ptrdiff_t>(first_product), out.end(),
            [](const Touched& a, const Touched& b) { return a.partner < b.partner; });
  return out;
}

// Each key gets at most one contribution from the products of one substitution, besides a
// linear key of the replacement, which gets the target's linear term first (in the linear
// phase, where its own entry may come before or after: one addition, so the order does not
// show) and then the square's. So adding in place gives the rebuild's sums; like the
// rebuild's merges, these skip contributions of 0.0.
void WorkingExpression::add_linear(VarId id, double bias) {
  if (bias == 0.0) return;
  bool fresh = false;
  double& v = linear_.emplace(id, 0.0, fresh);
  v = fresh ? bias : v + bias;
}

void WorkingExpression::add_pair(VarId a, VarId b, double bias) {
  if (bias == 0.0) return;
  bool fresh = false;
  double& v = quadratic_.emplace(pair_key(a, b), 0.0, fresh);
  if (!fresh) {
    v = v + bias;
    return;
  }
  v = bias;
  link(a, b);
}

void WorkingExpression::add_part(const core::Expression& part) {
  for (const core::OneVarTerm& t : part.linear_part()) add_linear(t.idx, t.bias);
  if (part.quadratic_part()) {
    for (const core::TwoVarTerm& row : part.quadratic_part()->adj()) {
      for (const core::OneVarTerm& t : row.neighborhood) add_pair(row.idx, t.idx, t.bias);
    }
  }
  if (part.higher_order_part() && part.higher_order_part()->size() != 0) {
    error::internal_fault("a product with a linear replacement reached the higher-order part");
  }
}

// The products are those the rebuild forms, with the same float operations: the target's
// linear term c gives the replacement scaled by c; a product c x target x p (p not in the
// replacement) gives, by the product rules, p scaled by (replacement's offset) x c and each
// pair (p, g) by (g's coefficient) x c, except a pair of p with its own twin, which is 0 (a
// constant that changes no offset); the square c x target^2 is multiplied out by the
// expression algebra. The rebuild starts its offset at 0.0, adds each product's offset in
// walk order (the products with a p add 0.0) and the old offset last, when that is not 0.0
// (the walk skips it then).
Status WorkingExpression::substitute(VarId target, const core::Expression& replacement) {
  const std::vector<Touched> terms = take_terms(target);
  const double a = replacement.offset();
  const std::span<const core::OneVarTerm> fresh = replacement.linear_part().biases().terms();
  double offset = 0.0;
  const core::ArcEnv::ReadGuard env = env_.read();
  std::vector<bool> binary_kind(fresh.size());
  for (std::size_t k = 0; k < fresh.size(); ++k) {
    const types::Vtype vtype = (*env)[fresh[k].idx].vtype;
    binary_kind[k] = vtype == types::Vtype::Binary || vtype == types::Vtype::InvertedBinary;
  }
  core::CancelPoll poll;
  for (const Touched& term : terms) {
    if (poll.cancelled(fresh.size() + 1)) return core::interrupted();
    if (term.linear) {
      offset = offset + a * term.c;
      for (const core::OneVarTerm& g : fresh) add_linear(g.idx, g.bias * term.c);
    } else if (term.partner == target) {
      core::Expression part = replacement;
      if (Status product = part.mul_assign(replacement); !product) return product;
      part.mul_assign(term.c);
      offset = offset + part.offset();
      add_part(part);
    } else {
      const std::optional<VarId> twin = (*env)[term.partner].inverted;
      if (a != 0.0) add_linear(term.partner, a * term.c);
      for (std::size_t k = 0; k < fresh.size(); ++k) {
        if (fresh[k].bias == 0.0 || (binary_kind[k] && twin == fresh[k].idx)) continue;
        add_pair(term.partner, fresh[k].idx, fresh[k].bias * term.c);
      }
    }
  }
  offset_ = offset_ != 0.0 ? offset + offset_ : offset;
  return {};
}

core::Expression WorkingExpression::expression() && {
  std::vector<core::OneVarTerm> linear_terms;
  linear_terms.reserve(linear_.size());
  linear_.for_each([&](VarId id, double bias) {
    if (bias != 0.0) linear_terms.push_back({id, bias});
  });
  std::ranges::sort(linear_terms, {}, &core::OneVarTerm::idx);
  core::Linear linear;
  for (const core::OneVarTerm& t : linear_terms) linear.add(t.idx, t.bias);

  std::vector<std::pair<std::uint64_t, double>> pairs;
  pairs.reserve(quadratic_.size());
  quadratic_.for_each([&](std::uint64_t key, double bias) {
    if (bias != 0.0) pairs.emplace_back(key, bias);
  });
  std::ranges::sort(pairs, {}, &std::pair<std::uint64_t, double>::first);
  std::optional<core::Quadratic> quadratic;
  if (!pairs.empty()) quadratic.emplace();
  for (const auto& [key, bias] : pairs) {
    quadratic->add(static_cast<VarId>(key >> 32), static_cast<VarId>(key), bias);
  }
  return core::Expression(std::move(env_), offset_, std::move(linear), std::move(quadratic),
                          std::move(higher_order_));
}

}  // namespace zelkmodel::transform::internal
