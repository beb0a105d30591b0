#include "ops/term/products.hpp"

#include <algorithm>
#include <bit>

#include "zelkmodel/core/stored_ids.hpp"

namespace zelkmodel::core::ops::term {
namespace {

constexpr std::size_t kNotSeen = SIZE_MAX;
// Lists longer than this find repeats through a hash index instead of a scan.
constexpr std::size_t kScanLimit = 32;
// Products reading at most this many ids look each one up in the environment.
constexpr std::size_t kFewIds = 8;

VarInfo info_of(const Variable& v) noexcept {
  return {v.inverted.value_or(0), v.vtype, v.inverted.has_value(), true};
}

bool is_binary_kind(Vtype t) noexcept { return t == Vtype::Binary || t == Vtype::InvertedBinary; }

std::size_t num_pairs(const Expression& e) {
  return e.quadratic_part() ? e.quadratic_part()->num_terms() : 0;
}

}  // namespace

Result<VarTable> VarTable::build(const Environment& env, std::span<const Expression* const> exprs,
                                 std::span<const VarId> extra) {
  VarTable table(env);
  std::optional<VarId> max_id;
  std::size_t num_ids = extra.size();
  for (const VarId id : extra) max_id = max_id ? std::max(*max_id, id) : id;
  for (const Expression* e : exprs) {
    if (const std::optional<VarId> m = max_stored_id(*e)) {
      max_id = max_id ? std::max(*max_id, *m) : *m;
    }
    num_ids += num_stored_ids(*e);
  }
  // The table may cost no more than the product's own reading of the ids: a small product
  // over a large environment, or ids far apart, asks the environment instead; so does a
  // product of a few ids, whose lookups cost less than clearing a table.
  const bool dense = max_id && num_ids > kFewIds && *max_id < 4 * num_ids + 1024;
  if (dense) table.dense_.resize(std::size_t{*max_id} + 1);

  std::optional<VarId> missing;
  // False at the first id `env` lacks.
  const auto read = [&](VarId id) {
    if (dense && table.dense_[id].known) return true;
    const Variable* v = env.find(id);
    if (v == nullptr) {
      missing = id;
      return false;
    }
    if (dense) table.dense_[id] = info_of(*v);
    return true;
  };
  for (const VarId id : extra) {
    if (!read(id)) break;
  }
  for (const Expression* e : exprs) {
    if (missing || !for_each_stored_id(*e, read)) break;
  }
  if (missing) return fail(ErrorKind::VariableNotExisting, std::to_string(*missing));
  return table;
}

VarInfo VarTable::lookup(VarId id) const noexcept { return info_of(*env_->find(id)); }

void fold(Expression& e, VarMulRes term) {
  switch (term.ids.size()) {
    case 0:
      e.set_offset(e.offset() + term.c);
      return;
    case 1:
      e.linear_part().add(term.ids[0], term.c);
      return;
    case 2:
      if (term.c == 0.0) return;
      if (!e.quadratic_part()) e.quadratic_part().emplace();
      e.quadratic_part()->add(term.ids[0], term.ids[1], term.c);
      return;
    default:
      if (!e.higher_order_part()) {
        if (term.c == 0.0) return;
        e.higher_order_part().emplace();
      }
      e.higher_order_part()->add(term.ids, term.c);
      return;
  }
}

// The hot steps are forced inline: a product of two 1,000-term stores runs them a million
// times, and the calls cost more than the work.
[[gnu::always_inline]] inline VarMulRes Multiplier::pair_rule(VarId v, VarId id, double c) {
  const VarInfo w = (*table_)[id];
  if (id == v) {
    switch (w.vtype) {
      case Vtype::Binary:
      case Vtype::InvertedBinary:
        pair_[0] = id;
        return {std::span(pair_).first(1), c};
      case Vtype::Spin:
        return {{}, c};
      case Vtype::Integer:
      case Vtype::Real:
        break;
    }
  } else if (is_binary_kind(w.vtype)) {
    const VarInfo vi = (*table_)[v];
    if (vi.has_twin && vi.twin == id) return {{}, 0.0};
  }
  pair_ = {v, id};
  return {pair_, c};
}

VarMulRes Multiplier::pair(VarId v, VarId id, double c) { return pair_rule(v, id, c); }

std::size_t Multiplier::find_seen(VarId id) const {
  if (indexed_) {
    const auto it = seen_index_.find(id);
    return it == seen_index_.end() ? kNotSeen : it->second;
  }
  for (std::size_t k = 0; k < seen_.size(); ++k) {
    if (seen_[k].id == id) return k;
  }
  return kNotSeen;
}

VarMulRes Multiplier::many(std::span<const VarId> ids, double c) {
  seen_.clear();
  indexed_ = ids.size() > kScanLimit;
  if (indexed_) seen_index_.clear();
  for (const VarId id : ids) {
    const VarInfo info = (*table_)[id];
    if (info.has_twin && find_seen(info.twin) != kNotSeen) return {{}, 0.0};
    const std::size_t at = find_seen(id);
    if (at != kNotSeen) {
      ++seen_[at].count;
      continue;
    }
    if (indexed_) seen_index_.emplace(id, seen_.size());
    seen_.push_back({id, 1, info.vtype});
  }
  out_.clear();
  for (const Seen& s : seen_) {
    switch (s.vtype) {
      case Vtype::Binary:
        out_.push_back(s.id);
        break;
      case Vtype::Spin:
        if (s.count % 2 == 1) out_.push_back(s.id);
        break;
      case Vtype::InvertedBinary:
      case Vtype::Integer:
      case Vtype::Real:
        out_.insert(out_.end(), s.count, s.id);
        break;
    }
  }
  return {out_, c};
}

VarMulRes Multiplier::many(std::span<const VarId> first, std::span<const VarId> rest, double c) {
  list_.assign(first.begin(), first.end());
  list_.insert(list_.end(), rest.begin(), rest.end());
  return many(list_, c);
}

// Every term but a pair is counted, its weight growing with its ids (the rule's scan, the
// fold's hash). A pair costs a few nanoseconds, less than counting it would: the one loop
// nest made of pairs alone (linear times linear) counts its rows instead, and the loops of
// pairs that run once over an operand are counted when the product starts.
[[gnu::always_inline]] inline bool Multiplier::put(Expression& r, VarMulRes term) {
  if (term.ids.size() != 2) {
    if (poll_.cancelled(term.ids.size() + 1)) [[unlikely]]
      return false;
    fold(r, term);
  } else if (term.c != 0.0) {
    add_pair(std::min(term.ids[0], term.ids[1]), std::max(term.ids[0], term.ids[1]), term.c);
  }
  return true;
}

// Each row remembers where it was last written: a product of sorted stores visits each row
// in ascending column order, so the next column is nearly always at or after that place.
[[gnu::always_inline]] inline void Multiplier::add_pair(VarId row, VarId column, double c) {
  PendingRow& pr = rows_[row_slot(row)];
  std::vector<OneVarTerm>& t = pr.terms;
  if (t.empty() || t.back().idx < column) {
    t.push_back({column, c});
    pr.cursor = t.size() - 1;
    return;
  }
  std::size_t k = pr.cursor;
  if (t[k].idx != column) {
    if (k + 1 < t.size() && t[k + 1].idx == column) {
      ++k;
    } else {
      k = static_cast<std::size_t>(std::ranges::lower_bound(t, column, {}, &OneVarTerm::idx) -
                                   t.begin());
      if (t[k].idx != column) {
        t.insert(t.begin() + static_cast<std::ptrdiff_t>(k), OneVarTerm{column, c});
        pr.cursor = k;
        return;
      }
    }
  }
  t[k].bias += c;
  pr.cursor = k;
}

[[gnu::always_inline]] inline std::size_t Multiplier::row_slot(VarId row) {
  if (const std::size_t dense = table_->dense_size(); dense != 0) {
    if (row_slots_.size() != dense) row_slots_.assign(dense, 0);
    std::uint32_t& slot = row_slots_[row];
    if (slot == 0) {
      rows_.push_back({row, 0, {}});
      slot = static_cast<std::uint32_t>(rows_.size());
    }
    return slot - 1;
  }
  const auto [it, fresh] = row_slot_map_.try_emplace(row, rows_.size());
  if (fresh) rows_.push_back({row, 0, {}});
  return it->second;
}

// The result is fresh, so its quadratic part is built here whole, rows in ascending order.
void Multiplier::flush_pairs(Expression& r) {
  if (rows_.empty()) return;
  std::ranges::sort(rows_, {}, &PendingRow::id);
  Quadratic q;
  for (PendingRow& pr : rows_) {
    Neighborhood& row = q.index_mut(pr.id);  // a new last row: appended without a search
    row.reserve(pr.terms.size());
    for (const OneVarTerm& t : pr.terms) row.push_back(t.idx, t.bias);
    if (!row_slots_.empty()) row_slots_[pr.id] = 0;
  }
  rows_.clear();
  row_slot_map_.clear();
  r.quadratic_part() = std::move(q);
}

bool Multiplier::abandon() {
  if (!row_slots_.empty()) {
    for (const PendingRow& pr : rows_) row_slots_[pr.id] = 0;
  }
  rows_.clear();
  row_slot_map_.clear();
  return false;
}

bool Multiplier::mul_var(Expression& e, VarId x) {
  Expression r(e.env());
  if (!product_var(e, x, r)) return false;
  e = std::move(r);
  return true;
}

bool Multiplier::product_var(const Expression& e, VarId x, Expression& r) {
  if (poll_.cancelled(1 + e.linear_part().size())) return false;  // its pairs, uncounted below
  if (e.offset() != 0.0) r.linear_part().add(x, e.offset());
  if (e.linear_part().size() == 1 && !e.quadratic_part() && !e.higher_order_part()) {
    // One term (c * x * y): a pair goes straight into the fresh result, as the row
    // collection would install it.
    const OneVarTerm& t = *e.linear_part().begin();
    const VarMulRes m = pair_rule(x, t.idx, t.bias);
    if (m.ids.size() != 2) return put(r, m) || abandon();
    fold(r, m);
    return true;
  }
  for (const OneVarTerm& t : e.linear_part()) {
    if (!put(r, pair_rule(x, t.idx, t.bias))) return abandon();
  }
  if (e.quadratic_part()) {
    for (const TwoVarTerm& row : e.quadratic_part()->adj()) {
      for (const OneVarTerm& t : row.neighborhood) {
        const std::array<VarId, 3> ids{row.idx, t.idx, x};
        if (!put(r, many(ids, t.bias))) return abandon();
      }
    }
  }
  if (e.higher_order_part()) {
    const VarId tail[] = {x};
    for (const HigherOrder::Entry h : e.higher_order_part()->iter_contrib()) {
      if (!put(r, many(h.ids, tail, h.bias))) return abandon();
    }
  }
  flush_pairs(r);
  return true;
}

// Where the outer term is linear its coefficient multiplies the rule's result; otherwise the
// rule receives the product of both coefficients (inner times outer).
void Multiplier::times_linear(Expression& r, const Expression& e, const Linear& l) {
  for (const OneVarTerm& b : l) r.linear_part().add(b.idx, b.bias * e.offset());
  for (const OneVarTerm& a : e.linear_part()) {
    if (poll_.cancelled(l.size())) return;
    for (const OneVarTerm& b : l) {
      VarMulRes m = pair_rule(a.idx, b.idx, b.bias);
      m.c *= a.bias;
      if (!put(r, m)) return;
    }
  }
  if (e.quadratic_part()) {
    for (const OneVarTerm& b : l) {
      for (const TwoVarTerm& row : e.quadratic_part()->adj()) {
        for (const OneVarTerm& q : row.neighborhood) {
          const std::array<VarId, 3> ids{row.idx, q.idx, b.idx};
          VarMulRes m = many(ids, q.bias);
          m.c *= b.bias;
          if (!put(r, m)) return;
        }
      }
    }
  }
  if (e.higher_order_part()) {
    for (const OneVarTerm& b : l) {
      const VarId tail[] = {b.idx};
      for (const HigherOrder::Entry h : e.higher_order_part()->iter_contrib()) {
        VarMulRes m = many(h.ids, tail, h.bias);
        m.c *= b.bias;
        if (!put(r, m)) return;
      }
    }
  }
}

void Multiplier::times_quadratic(Expression& r, const Expression& e, const Quadratic& q) {
  for (const TwoVarTerm& row : q.adj()) {
    for (const OneVarTerm& t : row.neighborhood) {
      const VarId ids[] = {row.idx, t.idx};
      if (!put(r, {ids, e.offset() * t.bias})) return;
    }
  }
  for (const OneVarTerm& a : e.linear_part()) {
    for (const TwoVarTerm& row : q.adj()) {
      for (const OneVarTerm& t : row.neighborhood) {
        const std::array<VarId, 3> ids{row.idx, t.idx, a.idx};
        VarMulRes m = many(ids, t.bias);
        m.c *= a.bias;
        if (!put(r, m)) return;
      }
    }
  }
  if (e.quadratic_part()) {
    for (const TwoVarTerm& row_a : e.quadratic_part()->adj()) {
      for (const OneVarTerm& a : row_a.neighborhood) {
        for (const TwoVarTerm& row_b : q.adj()) {
          for (const OneVarTerm& b : row_b.neighborhood) {
            const std::array<VarId, 4> ids{a.idx, row_b.idx, b.idx, row_a.idx};
            if (!put(r, many(ids, b.bias * a.bias))) return;
          }
        }
      }
    }
  }
  if (e.higher_order_part()) {
    for (const TwoVarTerm& row_a : q.adj()) {
      for (const OneVarTerm& a : row_a.neighborhood) {
        const VarId tail[] = {a.idx, row_a.idx};
        for (const HigherOrder::Entry h : e.higher_order_part()->iter_contrib()) {
          if (!put(r, many(h.ids, tail, h.bias * a.bias))) return;
        }
      }
    }
  }
}

void Multiplier::times_higher_order(Expression& r, const Expression& e, const HigherOrder& h) {
  for (const HigherOrder::Entry t : h.iter_contrib()) {
    if (!put(r, {t.ids, t.bias * e.offset()})) return;
  }
  for (const OneVarTerm& a : e.linear_part()) {
    const VarId tail[] = {a.idx};
    for (const HigherOrder::Entry t : h.iter_contrib()) {
      VarMulRes m = many(t.ids, tail, t.bias);
      m.c *= a.bias;
      if (!put(r, m)) return;
    }
  }
  if (e.quadratic_part()) {
    for (const TwoVarTerm& row_a : e.quadratic_part()->adj()) {
      for (const OneVarTerm& a : row_a.neighborhood) {
        const VarId tail[] = {a.idx, row_a.idx};
        for (const HigherOrder::Entry t : h.iter_contrib()) {
          if (!put(r, many(t.ids, tail, t.bias * a.bias))) return;
        }
      }
    }
  }
  if (e.higher_order_part()) {
    // The pivot is the outer term's last id, so the outer ids end the list in their order.
    for (const HigherOrder::Entry a : e.higher_order_part()->iter_contrib()) {
      for (const HigherOrder::Entry b : h.iter_contrib()) {
        if (!put(r, many(b.ids, a.ids, b.bias * a.bias))) return;
      }
    }
  }
}

bool Multiplier::mul_expr(Expression& e, const Expression& other) {
  // The loops of pairs that run once over an operand, not counted below.
  if (poll_.cancelled(1 + e.linear_part().size() + num_pairs(e) + num_pairs(other))) return false;
  Expression r(e.env());
  // other's offset: e scaled term by term, nothing filtered before the fold.
  const double k = other.offset();
  if (!put(r, {{}, e.offset() * k})) return abandon();
  for (const OneVarTerm& t : e.linear_part()) r.linear_part().add(t.idx, t.bias * k);
  if (e.quadratic_part()) {
    for (const TwoVarTerm& row : e.quadratic_part()->adj()) {
      for (const OneVarTerm& t : row.neighborhood) {
        const VarId ids[] = {row.idx, t.idx};
        if (!put(r, {ids, t.bias * k})) return abandon();
      }
    }
  }
  if (e.higher_order_part()) {
    for (const HigherOrder::Entry t : e.higher_order_part()->iter_contrib()) {
      if (!put(r, {t.ids, t.bias * k})) return abandon();
    }
  }
  times_linear(r, e, other.linear_part());
  if (other.quadratic_part()) times_quadratic(r, e, *other.quadratic_part());
  if (other.higher_order_part()) times_higher_order(r, e, *other.higher_order_part());
  if (stopped()) return abandon();
  flush_pairs(r);
  e = std::move(r);
  return true;
}

bool same_bits(const Expression& a, const Expression& b) {
  const auto same = [](double x, double y) {
    return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
  };
  const auto same_terms = [&](const Neighborhood& x, const Neighborhood& y) {
    return std::ranges::equal(x.terms(), y.terms(), [&](const OneVarTerm& s, const OneVarTerm& t) {
      return s.idx == t.idx && same(s.bias, t.bias);
    });
  };
  if (!same(a.offset(), b.offset()) ||
      !same_terms(a.linear_part().biases(), b.linear_part().biases()))
    return false;
  const auto& qa = a.quadratic_part();
  const auto& qb = b.quadratic_part();
  if (qa.has_value() != qb.has_value()) return false;
  if (qa &&
      !std::ranges::equal(qa->adj(), qb->adj(), [&](const TwoVarTerm& s, const TwoVarTerm& t) {
        return s.idx == t.idx && same_terms(s.neighborhood, t.neighborhood);
      })) {
    return false;
  }
  const auto& ha = a.higher_order_part();
  const auto& hb = b.higher_order_part();
  if (ha.has_value() != hb.has_value()) return false;
  return !ha ||
         std::ranges::equal(ha->iter_contrib(), hb->iter_contrib(),
                            [&](const HigherOrder::Entry& s, const HigherOrder::Entry& t) {
                              return std::ranges::equal(s.ids, t.ids) && same(s.bias, t.bias);
                            });
}

}  // namespace zelkmodel::core::ops::term
