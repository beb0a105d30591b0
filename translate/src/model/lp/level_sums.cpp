#include "model/lp/level_sums.hpp"

#include <algorithm>
#include <bit>
#include <optional>

namespace zelkmodel::translate::lp::internal {
namespace {

using core::Expression;
using core::HigherOrder;
using core::Linear;
using core::OneVarTerm;
using core::VarId;

constexpr std::size_t kMostEntries = UINT32_MAX - 1;
constexpr std::uint32_t kNoRegistration = (1U << 30) - 1;

// The head that stands for entry `at` (kNoEntry for none): itself while it counts, else the
// head of its key before it, and so on. The way is shortened for later questions.
template <typename LinkT>
std::uint32_t live_head(std::vector<LinkT>& links, std::uint32_t at) {
  std::uint32_t head = at;
  while (head != kNoEntry && links[head].dead != 0) head = links[head].before;
  while (at != head) {
    const std::uint32_t next = links[at].before;
    links[at].before = head;
    at = next;
  }
  return head;
}

// Whether registration `r` still stands for its head `b`: a head taken off the lists and a
// later entry in its place, or a head dropped, carry nothing into the level around.
template <typename LinkT>
bool stands(const std::vector<LinkT>& links, std::uint32_t b, std::uint32_t r) {
  return b < links.size() && links[b].registration == r && links[b].dead == 0;
}

}  // namespace

void LevelSums::start() {
  // Only the keys still held are forgotten, so a long run of builds costs no index clearing.
  for (std::size_t k = linear_.size(); k-- > 0;) {
    if (linear_links_[k].indexed != 0) linear_index_.set(linear_[k].idx, kNoEntry);
  }
  for (std::size_t k = pairs_.size(); k-- > 0;) {
    if (pair_links_[k].indexed != 0) {
      pair_index_.set(pairs_[k].row, pairs_[k].column, kNoEntry, pairs_);
    }
  }
  for (std::size_t k = higher_.size(); k-- > 0;) {
    const HigherEntry& e = higher_[k];
    higher_index_.set(std::span(higher_ids_).subspan(e.ids_begin, e.ids_end - e.ids_begin),
                      kNoEntry);
  }
  levels_.clear();
  linear_.clear();
  linear_links_.clear();
  pairs_.clear();
  pair_links_.clear();
  higher_.clear();
  higher_links_.clear();
  higher_ids_.clear();
  live_first_ = kNoEntry;
  live_last_ = kNoEntry;
  registrations_.clear();
  overflowed_ = false;
  push(1.0, false);
}

void LevelSums::push(double scale, bool joins) {
  levels_.push_back(Level{
      .offset = 0.0,
      .higher_order = std::nullopt,
      .scale = static_cast<float>(scale),
      .linear_begin = static_cast<std::uint32_t>(linear_.size()),
      .pairs_begin = static_cast<std::uint32_t>(pairs_.size()),
      .higher_begin = static_cast<std::uint32_t>(higher_.size()),
      .higher_before = live_last_,
      .nonzero_pairs = 0,
      .up = kNoEntry,
      .joins = joins,
      .quadratic_present = false,
      .higher_order_present = false,
  });
}

void LevelSums::enter(double sign, bool joins) {
  Level& top = levels_.back();
  top.scale = static_cast<float>(sign) * top.scale;
  top.joins = joins;
}

bool LevelSums::empty() const {
  const Level& top = levels_.back();
  return std::bit_cast<std::uint64_t>(top.offset) == 0 && linear_.size() == top.linear_begin &&
         pairs_.size() == top.pairs_begin && higher_.size() == top.higher_begin &&
         !top.quadratic_present && !top.higher_order_present;
}

void LevelSums::add_monomial(std::span<const VarId> ids, double c) {
  Level& top = levels_.back();
  if (ids.size() == 1) {
    add_linear(ids[0], c);
  } else if (ids.size() == 2) {
    add_pair(std::min(ids[0], ids[1]), std::max(ids[0], ids[1]), c, !top.quadratic_present);
    top.quadratic_present = true;
  } else if (!top.joins) {
    add_higher(ids, c, !top.higher_order_present);
    top.higher_order_present = true;
  } else {
    key_.assign(ids.begin(), ids.end());
    std::ranges::sort(key_);
    add_higher(key_, c, !top.higher_order_present);
    top.higher_order_present = true;
  }
}

void LevelSums::mark_present(std::size_t num_ids) {
  if (num_ids == 2) levels_.back().quadratic_present = true;
  if (num_ids > 2) levels_.back().higher_order_present = true;
}

void LevelSums::add_expression(const Expression& e) {
  add_offset(e.offset());
  for (const OneVarTerm& t : e.linear_part()) add_linear(t.idx, t.bias);
  Level& top = levels_.back();
  if (e.quadratic_part()) {
    const bool first = !top.quadratic_present;
    top.quadratic_present = true;
    for (const core::TwoVarTerm& row : e.quadratic_part()->adj()) {
      for (const OneVarTerm& t : row.neighborhood) add_pair(row.idx, t.idx, t.bias, first);
    }
  }
  if (e.higher_order_part()) {
    const bool first = !top.higher_order_present;
    top.higher_order_present = true;
    for (const HigherOrder::Entry h : e.higher_order_part()->iter_contrib()) {
      add_higher(h.ids, h.bias, first);  // a store's keys are sorted
    }
  }
}

// The deepest open level whose entries of a part (starting at `kBegin`) include `entry`:
// the one that holds it as its head.
template <std::uint32_t LevelSums::Level::* kBegin>
std::size_t LevelSums::owner_of(std::uint32_t entry) const {
  const auto after = std::ranges::upper_bound(levels_, entry, {}, kBegin);
  return static_cast<std::size_t>(after - levels_.begin()) - 1;
}

// Whether a list of `size` entries has no room for another (`most` at most), recording then
// that the build overflowed: the builder refuses the text, so the entry not made is not missed.
bool LevelSums::overflows(std::size_t size, std::size_t most) {
  if (size < most) return false;
  overflowed_ = true;
  return true;
}

// Entry `entry` of the innermost level starts a head of a key whose head `head` a level
// around holds: its sum goes into that head when the level between them joins it, if every
// level on the way joins; a level that is finished on the way takes it as a term instead,
// and the registration is found standing for nothing.
void LevelSums::enroll(std::uint32_t head, std::uint32_t entry, PartKind part, std::size_t owner) {
  // A level that is finished sorts and sums its terms itself: a head it holds is one term;
  // and a registration kept by a level that is finished is never carried out.
  if (!levels_[owner].joins || !levels_[owner + 1].joins) return;
  if (overflows(registrations_.size(), kNoRegistration)) return;
  Level& between = levels_[owner + 1];
  const auto r = static_cast<std::uint32_t>(registrations_.size());
  // At most one registration a key stands in a level's list: their order does not matter.
  registrations_.push_back({head, entry, between.up, part});
  between.up = r;
  std::vector<Link>& links = part == PartKind::Linear ? linear_links_
                             : part == PartKind::Pair ? pair_links_
                                                      : higher_links_;
  links[entry].registration = r;
}

// A level that is finished appends a term; a joining one adds it into its head of the key,
// or starts one.
void LevelSums::add_linear(VarId id, double c) {
  if (c == 0.0) return;
  Level& top = levels_.back();
  if (!top.joins) {
    append_linear(id, c);
    return;
  }
  const std::uint32_t head = live_head(linear_links_, linear_index_.last(id));
  if (head != kNoEntry && head >= top.linear_begin) {
    OneVarTerm& e = linear_[head];
    e.bias += c * top.scale;
    return;
  }
  if (overflows(linear_.size(), kMostEntries)) return;
  const auto at = static_cast<std::uint32_t>(linear_.size());
  linear_.push_back({id, c * top.scale});
  linear_links_.push_back({head, kNoRegistration, 0, 1});
  linear_index_.set(id, at);
  if (head != kNoEntry) {
    enroll(head, at, PartKind::Linear, owner_of<&Level::linear_begin>(head));
  }
}

void LevelSums::append_linear(VarId id, double c) {
  if (overflows(linear_.size(), kMostEntries)) return;
  linear_.push_back({id, c * levels_.back().scale});
  linear_links_.push_back({kNoEntry, kNoRegistration, 0, 0});
}

// A pair term: 0.0 only from the first term that brings the part, whose zeros are stored.
void LevelSums::add_pair(VarId row, VarId column, double c, bool first) {
  if (c == 0.0 && !first) return;
  Level& top = levels_.back();
  if (!top.joins) {
    if (overflows(pairs_.size(), kMostEntries)) return;
    pairs_.push_back({row, column, c * top.scale});
    pair_links_.push_back({kNoEntry, kNoRegistration, 0, 0});
    return;
  }
  // A joining level's zero is dropped with its group's product, whatever its sign.
  if (c == 0.0) return;
  const std::uint32_t head = live_head(pair_links_, pair_index_.last(row, column, pairs_));
  if (head != kNoEntry && head >= top.pairs_begin) {
    PairEntry& e = pairs_[head];
    const double was = e.value;
    e.value += c * top.scale;
    top.nonzero_pairs = top.nonzero_pairs + (e.value != 0.0 ? 1 : 0) - (was != 0.0 ? 1 : 0);
    return;
  }
  if (overflows(pairs_.size(), kMostEntries)) return;
  const auto at = static_cast<std::uint32_t>(pairs_.size());
  pairs_.push_back({row, column, c * top.scale});
  pair_links_.push_back({head, kNoRegistration, 0, 1});
  pair_index_.set(row, column, at, pairs_);
  ++top.nonzero_pairs;
  if (head != kNoEntry) enroll(head, at, PartKind::Pair, owner_of<&Level::pairs_begin>(head));
}

// A higher-order term, `ids` sorted where the level joins. A level that is finished keeps
// its store as the core's sums would: the first term that brings the part sets its keys as
// they are, later ones add to them (a new key starting at 0.0).
void LevelSums::add_higher(std::span<const VarId> ids, double c, bool first) {
  Level& top = levels_.back();
  if (!top.joins) {
    if (!top.higher_order) top.higher_order.emplace();
    if (first) {
      top.higher_order->index_mut(ids) = c;
    } else {
      top.higher_order->add(ids, c);
    }
    return;
  }
  const std::uint32_t head = live_head(higher_links_, higher_index_.last(ids));
  if (head != kNoEntry && head >= top.higher_begin) {
    HigherEntry& e = higher_[head];
    e.value += c * top.scale;
    return;
  }
  if (overflows(std::max(higher_.size(), higher_ids_.size() + ids.size()), kMostEntries)) return;
  const auto at = static_cast<std::uint32_t>(higher_.size());
  const auto ids_begin = static_cast<std::uint32_t>(higher_ids_.size());
  higher_ids_.insert(higher_ids_.end(), ids.begin(), ids.end());
  higher_.push_back({ids_begin, static_cast<std::uint32_t>(higher_ids_.size()), c * top.scale,
                     live_last_, kNoEntry});
  higher_links_.push_back({head, kNoRegistration, 0, 1});
  if (live_last_ == kNoEntry) {
    live_first_ = at;
  } else {
    higher_[live_last_].next = at;
  }
  live_last_ = at;
  higher_index_.set(ids, at);
  if (head != kNoEntry) enroll(head, at, PartKind::Higher, owner_of<&Level::higher_begin>(head));
}

void LevelSums::unlink_higher(std::uint32_t at) {
  HigherEntry& e = higher_[at];
  if (e.previous == kNoEntry) {
    live_first_ = e.next;
  } else {
    higher_[e.previous].next = e.next;
  }
  if (e.next == kNoEntry) {
    live_last_ = e.previous;
  } else {
    higher_[e.next].previous = e.previous;
  }
  higher_links_[at].dead = 1;
}

// A group's product drops the higher-order keys before the first one whose sum is not 0.0
// (NaN is not). Whether any remains, which makes the part present around.
bool LevelSums::drop_leading_zeros(const Level& level) {
  std::uint32_t at =
      level.higher_before == kNoEntry ? live_first_ : higher_[level.higher_before].next;
  while (at != kNoEntry) {
    if (higher_[at].value != 0.0) return true;
    const std::uint32_t next = higher_[at].next;
    unlink_higher(at);
    at = next;
  }
  return false;
}

// Carries out registration `r` of a level joining the one around it: the joining head's
// sum (held as the outer level holds its entries) is added into the outer head as the
// group's product would bring it, and the joining head goes.
void LevelSums::combine(std::uint32_t r, std::int64_t& nonzero_pairs) {
  const Registration g = registrations_[r];
  switch (g.part) {
    case PartKind::Linear: {
      if (!stands(linear_links_, g.b, r)) return;
      linear_links_[g.b].dead = 1;
      const double b = linear_[g.b].bias;
      if (b != 0.0) linear_[g.a].bias += b;
      return;
    }
    case PartKind::Pair: {
      if (!stands(pair_links_, g.b, r)) return;
      pair_links_[g.b].dead = 1;
      const double b = pairs_[g.b].value;
      if (b == 0.0) return;
      PairEntry& a = pairs_[g.a];
      const double was = a.value;
      a.value += b;
      nonzero_pairs += (a.value != 0.0 ? 1 : 0) - (was != 0.0 ? 1 : 0) - 1;
      return;
    }
    case PartKind::Higher: {
      if (!stands(higher_links_, g.b, r)) return;
      higher_[g.a].value += higher_[g.b].value;
      unlink_higher(g.b);
      return;
    }
  }
}

void LevelSums::join(double sign) {
  Level& inner = levels_.back();
  Level& outer = levels_[levels_.size() - 2];
  if (!outer.joins) {
    gather_joining(inner, outer);
    outer.offset = (0.0 + sign * inner.offset) + outer.offset;
    levels_.pop_back();
    return;
  }
  const bool higher = drop_leading_zeros(inner);
  const bool pairs = inner.nonzero_pairs > 0;
  // The inner level's pair heads count in the outer one, less those combined into it, plus
  // what combining changes of the outer heads.
  std::int64_t nonzero_pairs = std::int64_t{outer.nonzero_pairs} + inner.nonzero_pairs;
  for (std::uint32_t r = inner.up; r != kNoEntry; r = registrations_[r].next) {
    combine(r, nonzero_pairs);
  }
  outer.nonzero_pairs = static_cast<std::uint32_t>(nonzero_pairs);
  outer.offset = (0.0 + sign * inner.offset) + outer.offset;
  outer.quadratic_present = outer.quadratic_present || pairs;
  outer.higher_order_present = outer.higher_order_present || higher;
  levels_.pop_back();
}

void LevelSums::join_in_place(double sign, bool joins) {
  Level& top = levels_.back();
  top.offset = (0.0 + sign * top.offset) + 0.0;
  top.scale = static_cast<float>(sign) * top.scale;
  if (!joins) {
    // The level it stands for now, empty until here, takes its heads as terms.
    top.quadratic_present = false;
    top.higher_order_present = false;
    top.joins = false;
    top.up = kNoEntry;  // a level that is finished never joins
    gather_joining(top, top);
    return;
  }
  // Its registrations wait for the level it stands for now to join the one around.
  top.quadratic_present = top.nonzero_pairs > 0;
  top.higher_order_present = drop_leading_zeros(top);
}

// A joining level's heads become terms of a level that is finished: its linear heads as
// they lie (a 0.0 among them is a term that level ignores), its pair heads but those of
// 0.0, which its product drops (and a finished level would read as a first term's zero),
// and its higher-order heads, but the leading zeros its product drops, into that level's
// store as the product brings them. `inner` may be `outer` itself (`join_in_place`).
void LevelSums::gather_joining(Level& inner, Level& outer) {
  if (inner.nonzero_pairs > 0) {
    outer.quadratic_present = true;
    for (std::size_t k = inner.pairs_begin; k < pairs_.size(); ++k) {
      if (pair_links_[k].dead == 0 && pairs_[k].value == 0.0) pair_links_[k].dead = 1;
    }
  } else {
    for (std::size_t k = inner.pairs_begin; k < pairs_.size(); ++k) pair_links_[k].dead = 1;
  }
  outer.nonzero_pairs = 0;
  const std::uint32_t higher_begin = inner.higher_begin;
  const std::uint32_t higher_before = inner.higher_before;
  if (drop_leading_zeros(inner)) {
    const bool first = !outer.higher_order_present;
    outer.higher_order_present = true;
    if (!outer.higher_order) outer.higher_order.emplace();
    std::uint32_t at =
        inner.higher_before == kNoEntry ? live_first_ : higher_[inner.higher_before].next;
    for (; at != kNoEntry; at = higher_[at].next) {
      const HigherEntry& e = higher_[at];
      const double value = 0.0 + e.value * outer.scale;
      const std::span<const VarId> ids =
          std::span(higher_ids_).subspan(e.ids_begin, e.ids_end - e.ids_begin);
      if (first) {
        outer.higher_order->index_mut(ids) = value;
      } else {
        outer.higher_order->add(ids, value);
      }
    }
  }
  truncate_higher(higher_begin, higher_before);
}

// The level's terms in the order they came, each key's summed in that order when sorted
// stably; built in place, as they leave the lists right after.
Expression LevelSums::finish(const core::ArcEnv& env) {
  Level& top = levels_.back();
  forget_heads(top);
  const double scale = top.scale;
  std::size_t kept = top.linear_begin;
  for (std::size_t k = top.linear_begin; k < linear_.size(); ++k) {
    if (linear_links_[k].dead == 0) linear_[kept++] = {linear_[k].idx, linear_[k].bias * scale};
  }
  Linear linear =
      gathered_linear(std::span(linear_).subspan(top.linear_begin, kept - top.linear_begin));
  core::OptionalBox<core::Quadratic> quadratic;
  if (top.quadratic_present) {
    kept = top.pairs_begin;
    for (std::size_t k = top.pairs_begin; k < pairs_.size(); ++k) {
      if (pair_links_[k].dead == 0)
        pairs_[kept++] = {pairs_[k].row, pairs_[k].column, pairs_[k].value * scale};
    }
    const std::span<PairEntry> pairs =
        std::span(pairs_).subspan(top.pairs_begin, kept - top.pairs_begin);
    // Stable, so the terms of one pair keep their order and sum as one-by-one adds would.
    std::ranges::stable_sort(pairs, [](const PairEntry& a, const PairEntry& b) {
      return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    quadratic.emplace();
    for (const PairEntry& p : pairs) {
      // A zero comes only from the first term, so it is the first entry of its pair.
      if (p.value == 0.0) {
        quadratic->index_mut(p.row, p.column) = p.value;
      } else {
        quadratic->add(p.row, p.column, p.value);
      }
    }
  }
  core::OptionalBox<HigherOrder> higher_order;
  if (top.higher_order_present) {
    higher_order = std::move(top.higher_order);
    if (!higher_order) higher_order.emplace();
  }
  Expression out(env, top.offset, std::move(linear), std::move(quadratic), std::move(higher_order));
  linear_.resize(top.linear_begin);
  linear_links_.resize(top.linear_begin);
  pairs_.resize(top.pairs_begin);
  pair_links_.resize(top.pairs_begin);
  // A finished level holds no higher-order entries: a joining level's go into its store.
  top.offset = 0.0;
  top.nonzero_pairs = 0;
  top.up = kNoEntry;
  top.quadratic_present = false;
  top.higher_order_present = false;
  top.higher_order.reset();
  return out;
}

Linear LevelSums::gathered_linear(std::span<OneVarTerm> terms) {
  constexpr std::size_t kSmall = 32;
  Linear linear;
  if (terms.size() > kSmall) {
    linear.add_terms(terms);
    return linear;
  }
  // Few terms are sorted in place, stably, and go straight into the store.
  for (std::size_t i = 1; i < terms.size(); ++i) {
    const OneVarTerm t = terms[i];
    std::size_t j = i;
    for (; j > 0 && terms[j - 1].idx > t.idx; --j) terms[j] = terms[j - 1];
    terms[j] = t;
  }
  std::size_t kept = 0;
  for (const OneVarTerm& t : terms) {
    if (t.bias == 0.0) continue;
    if (kept != 0 && terms[kept - 1].idx == t.idx) {
      terms[kept - 1].bias += t.bias;
    } else {
      terms[kept++] = t;
    }
  }
  linear.biases().reserve(kept);
  for (std::size_t k = 0; k < kept; ++k) linear.biases().push_back(terms[k].idx, terms[k].bias);
  return linear;
}

// The heads among the level's linear and pair entries, which are about to leave the lists:
// each key's index names again the head before them.
void LevelSums::forget_heads(const Level& level) {
  for (std::size_t k = linear_.size(); k-- > level.linear_begin;) {
    if (linear_links_[k].indexed != 0) linear_index_.set(linear_[k].idx, linear_links_[k].before);
  }
  for (std::size_t k = pairs_.size(); k-- > level.pairs_begin;) {
    if (pair_links_[k].indexed != 0) {
      pair_index_.set(pairs_[k].row, pairs_[k].column, pair_links_[k].before, pairs_);
    }
  }
}

// Takes the higher-order entries from `begin` on off the lists; `before` is the last head
// before them, which now ends the list of heads.
void LevelSums::truncate_higher(std::uint32_t begin, std::uint32_t before) {
  if (higher_.size() <= begin) return;
  for (std::size_t k = higher_.size(); k-- > begin;) {
    const HigherEntry& e = higher_[k];
    higher_index_.set(std::span(higher_ids_).subspan(e.ids_begin, e.ids_end - e.ids_begin),
                      higher_links_[k].before);
  }
  higher_ids_.resize(higher_[begin].ids_begin);
  higher_.resize(begin);
  higher_links_.resize(begin);
  live_last_ = before;
  if (live_last_ == kNoEntry) {
    live_first_ = kNoEntry;
  } else {
    higher_[live_last_].next = kNoEntry;
  }
}

}  // namespace zelkmodel::translate::lp::internal
