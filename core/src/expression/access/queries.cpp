/*
 * Answers questions about an expression's coefficients, degree and variables from its linear,
 * quadratic and higher-order parts, the last two of which may be absent. Coefficient lookups then
 * give the default bias. Questions about variables also consult the environment, since a stored id
 * may belong to a removed variable or an inverted twin, and neither is counted.
 */
#include <algorithm>

#include "zelkmodel/core/expression.hpp"

namespace zelkmodel::core {
namespace {

// Whether the walk meets `id` in a quadratic entry (rows without entries yield nothing).
bool quadratic_holds(const Quadratic& q, VarId id) {
  // A pair is stored in the row of its smaller id. For the pair (2, 5), id 2 is found by its own
  // row and id 5 by searching the rows below 5.
  if (!q.index(id).empty()) return true;
  return std::ranges::any_of(q.adj(), [id](const TwoVarTerm& row) {
    return row.idx < id && row.neighborhood.find(id).found;
  });
}

bool higher_order_holds(const HigherOrder& h, VarId id) {
  return std::ranges::any_of(h.iter_contrib(), [id](const HigherOrder::Entry& e) {
    // The binary search relies on each entry keeping its ids in ascending order.
    return std::ranges::binary_search(e.ids, id);
  });
}

}  // namespace

double Expression::quadratic(VarId i, VarId j) const {
  return quadratic_ ? quadratic_->index(i, j) : kDefaultBias;
}

double Expression::higher_order(std::span<const VarId> ids) const {
  return higher_order_ ? higher_order_->index(ids) : kDefaultBias;
}

// Rows may be left without entries, so a present quadratic part is not enough. An entry counts
// whatever its bias.
bool Expression::has_quadratic() const {
  return quadratic_ && std::ranges::any_of(quadratic_->adj(), [](const TwoVarTerm& row) {
           return !row.neighborhood.empty();
         });
}

bool Expression::has_higher_order() const noexcept {
  return higher_order_ && !higher_order_->is_zero();
}

std::size_t Expression::degree() const {
  // The maximum over the parts, so a higher-order entry of fewer than three ids (decoded
  // data may hold one) never hides a quadratic part.
  std::size_t d = linear_.empty() ? 0 : 1;
  if (has_quadratic()) d = 2;
  if (has_higher_order()) d = std::max(d, higher_order_->degree());
  return d;
}

bool Expression::contains(const VarRef& var) const {
  const VarId id = var.id();
  const bool stored = linear_.biases().find(id).found ||
                      (quadratic_ && quadratic_holds(*quadratic_, id)) ||
                      (higher_order_ && higher_order_holds(*higher_order_, id));
  if (!stored) return false;
  const Variable* v = env_.read()->find(id);
  return v != nullptr && v->vtype != Vtype::InvertedBinary;
}

// Holds one read lock for the whole count, so all ids are judged against the same state; FirstIds
// keeps an id used in several terms from counting twice.
std::size_t Expression::num_vars() const {
  const ArcEnv::ReadGuard env = env_.read();
  internal::FirstIds ids(*this);
  std::size_t n = 0;
  while (const std::optional<VarId> id = ids.next()) {
    const Variable* v = env->find(*id);
    if (v != nullptr && v->vtype != Vtype::InvertedBinary) ++n;
  }
  return n;
}

std::vector<Vtype> Expression::vtypes() const {
  std::vector<Vtype> out;
  for (const VarRef& v : vars()) {
    const Result<Vtype> t = v.vtype();
    // The variable may have been removed since the walk yielded it, in which case it is passed
    // over. Types come out in order of first appearance.
    if (t && std::ranges::find(out, *t) == out.end()) out.push_back(*t);
  }
  return out;
}

}  // namespace zelkmodel::core
