#include "model/lp/level_sums.hpp"

#include <algorithm>
#include <bit>
#include <optional>

namespace zelkmodel::translate::lp::internal {
namespace {

using core::Expression;
using core::HigherOrder;
using core::OneVarTerm;
using core::VarId;

constexpr std::size_t kMostEntries = UINT32_MAX - 1;

// The head that stands for entry `at` (kNoEntry for none): itself while it counts, else the
// head of its key before it, and so on. The way is shortened for later questions.
template <typename LinkT>
std::uint32_t live_head(std::vector<LinkT>& links, std::uint32_t at) {
  std::uint32_t head = at;
  while (head != kNoEntry && links[head].dead) head = links[head].before;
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
  return b < links.size() && links[b].registration == r && !links[b].dead;
}

// The linear heads in id order, few of them sorted in place without a buffer.
void sort_by_id(std::vector<OneVarTerm>& terms) {
  constexpr std::size_t kSmall = 32;
  const auto by_id = [](const OneVarTerm& a, const OneVarTerm& b) { return a.idx < b.idx; };
  if (terms.size() > kSmall) {
    // Heads lie in order of first appearance, often ascending already.
    if (!std::ranges::is_sorted(terms, by_id)) std::ranges::sort(terms, by_id);
    return;
  }
  for (std::size_t i = 1; i < terms.size(); ++i) {
    const OneVarTerm t = terms[i];
    std::size_t j = i;
    for (; j > 0 && terms[j - 1].idx > t.idx; --j) terms[j] = terms[j - 1];
    terms[j] = t;
  }
}

}  // namespace

void LevelSums::start() {
  // Only the keys still held are forgotten, so a long run of builds costs no index clearing.
  for (std::size_t k = linear_.size(); k-- > 0;) linear_index_.set(linear_[k].idx, kNoEntry);
  for (std::size_t k = pairs_.size(); k-- > 0;) {
    pair_index_.set(PairIndex::key(pairs_[k].row, pairs_[k].column), kNoEntry);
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
  last_id_ = 0;
  overflowed_ = false;
  push(1.0);
}

std::uint32_t LevelSums::next_id() {
  if (last_id_ == UINT32_MAX - 1) overflowed_ = true;
  return ++last_id_;
}

void LevelSums::push(double scale) {
  levels_.push_back(Level{
      .offset = 0.0,
      .scale = scale,
      .linear_begin = static_cast<std::uint32_t>(linear_.size()),
      .pairs_begin = static_cast<std::uint32_t>(pairs_.size()),
      .higher_begin = static_cast<std::uint32_t>(higher_.size()),
      .higher_before = live_last_,
      .nonzero_pairs = 0,
      .up_first = kNoEntry,
      .up_last = kNoEntry,
      .id = next_id(),
      .quadratic_present = false,
      .higher_order_present = false,
  });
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
template <std::uint32_t LevelSums::Level::*kBegin>
std::size_t LevelSums::owner_of(std::uint32_t entry) const {
  const auto after = std::ranges::upper_bound(levels_, entry, {}, kBegin);
  return static_cast<std::size_t>(after - levels_.begin()) - 1;
}

// Entry `entry` of the innermost level starts a head of a key whose head `head` a level
// around holds: its sum goes into that head when the level between them joins it.
void LevelSums::enroll(std::uint32_t head, std::uint32_t entry, PartKind part,
                       std::size_t owner) {
  if (registrations_.size() >= kMostEntries) {
    overflowed_ = true;
    return;
  }
  Level& between = levels_[owner + 1];
  const auto r = static_cast<std::uint32_t>(registrations_.size());
  registrations_.push_back({head, entry, kNoEntry, part});
  if (between.up_last == kNoEntry) {
    between.up_first = r;
  } else {
    registrations_[between.up_last].next = r;
  }
  between.up_last = r;
  std::vector<Link>& links = part == PartKind::Linear ? linear_links_
                             : part == PartKind::Pair ? pair_links_
                                                      : higher_links_;
  links[entry].registration = r;
}

// Sums are made in the level's own terms: held times its scale, the sum times it again.
void LevelSums::add_linear(VarId id, double c) {
  if (c == 0.0) return;
  Level& top = levels_.back();
  const std::uint32_t head = live_head(linear_links_, linear_index_.last(id));
  if (head != kNoEntry && head >= top.linear_begin) {
    OneVarTerm& e = linear_[head];
    e.bias = (e.bias * top.scale + c) * top.scale;
    linear_links_[head].stamp = top.id;
    return;
  }
  if (linear_.size() >= kMostEntries) {
    overflowed_ = true;
    return;
  }
  const auto at = static_cast<std::uint32_t>(linear_.size());
  linear_.push_back({id, c * top.scale});
  linear_links_.push_back({head, top.id, kNoEntry, false});
  linear_index_.set(id, at);
  if (head != kNoEntry) {
    enroll(head, at, PartKind::Linear, owner_of<&Level::linear_begin>(head));
  }
}

// A pair term: 0.0 only from the first term that brings the part, whose zeros are stored.
void LevelSums::add_pair(VarId row, VarId column, double c, bool first) {
  if (c == 0.0 && !first) return;
  Level& top = levels_.back();
  const std::uint64_t key = PairIndex::key(row, column);
  const std::uint32_t head = live_head(pair_links_, pair_index_.last(key));
  if (head != kNoEntry && head >= top.pairs_begin) {
    PairEntry& e = pairs_[head];
    Link& link = pair_links_[head];
    const double was = e.value * top.scale;
    double now;
    if (c != 0.0) {
      now = was + c;
    } else if (was == 0.0 && link.stamp != top.id) {
      now = c;  // a zero a joining level left is no term of this one
    } else {
      return;
    }
    top.nonzero_pairs = top.nonzero_pairs + (now != 0.0 ? 1 : 0) - (was != 0.0 ? 1 : 0);
    e.value = now * top.scale;
    link.stamp = top.id;
    return;
  }
  if (pairs_.size() >= kMostEntries) {
    overflowed_ = true;
    return;
  }
  const auto at = static_cast<std::uint32_t>(pairs_.size());
  pairs_.push_back({row, column, c * top.scale});
  pair_links_.push_back({head, top.id, kNoEntry, false});
  pair_index_.set(key, at);
  if (c != 0.0) ++top.nonzero_pairs;
  if (head != kNoEntry) enroll(head, at, PartKind::Pair, owner_of<&Level::pairs_begin>(head));
}

// A higher-order term, `ids` sorted: the first term that brings the part sets its keys as
// they are, later ones add to them (a new key starting at 0.0).
void LevelSums::add_higher(std::span<const VarId> ids, double c, bool first) {
  Level& top = levels_.back();
  const std::uint32_t head = live_head(higher_links_, higher_index_.last(ids));
  if (head != kNoEntry && head >= top.higher_begin) {
    HigherEntry& e = higher_[head];
    Link& link = higher_links_[head];
    double was = e.value * top.scale;
    // What a joining level left entered as its product made it: added to 0.0.
    if (link.stamp != top.id) was = 0.0 + was;
    e.value = (first ? c : was + c) * top.scale;
    link.stamp = top.id;
    return;
  }
  if (higher_.size() >= kMostEntries || higher_ids_.size() + ids.size() >= kMostEntries) {
    overflowed_ = true;
    return;
  }
  const auto at = static_cast<std::uint32_t>(higher_.size());
  const auto ids_begin = static_cast<std::uint32_t>(higher_ids_.size());
  higher_ids_.insert(higher_ids_.end(), ids.begin(), ids.end());
  higher_.push_back({ids_begin, static_cast<std::uint32_t>(higher_ids_.size()),
                     (first ? c : 0.0 + c) * top.scale, live_last_, kNoEntry});
  higher_links_.push_back({head, top.id, kNoEntry, false});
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
  higher_links_[at].dead = true;
}

// A group's product drops the higher-order keys before the first one whose sum is not 0.0
// (NaN is not). Whether any remains, which makes the part present around.
bool LevelSums::drop_leading_zeros(const Level& level) {
  std::uint32_t at = level.higher_before == kNoEntry ? live_first_ : higher_[level.higher_before].next;
  while (at != kNoEntry) {
    if (higher_[at].value != 0.0) return true;
    const std::uint32_t next = higher_[at].next;
    unlink_higher(at);
    at = next;
  }
  return false;
}

// Carries out registration `r` of a level joining `outer`: the joining head's sum, in the
// terms of `outer` (its entries are held as that level's), is added into `outer`'s head as
// the group's product would bring it, and the joining head goes.
void LevelSums::combine(std::uint32_t r, Level& outer, std::int64_t& nonzero_pairs) {
  const Registration g = registrations_[r];
  const double scale = outer.scale;
  switch (g.part) {
    case PartKind::Linear: {
      if (!stands(linear_links_, g.b, r)) return;
      linear_links_[g.b].dead = true;
      const double b = linear_[g.b].bias * scale;
      if (b == 0.0) return;
      OneVarTerm& a = linear_[g.a];
      a.bias = (a.bias * scale + b) * scale;
      linear_links_[g.a].stamp = outer.id;
      return;
    }
    case PartKind::Pair: {
      if (!stands(pair_links_, g.b, r)) return;
      pair_links_[g.b].dead = true;
      const double b = pairs_[g.b].value * scale;
      if (b == 0.0) return;
      --nonzero_pairs;
      PairEntry& a = pairs_[g.a];
      const double was = a.value * scale;
      const double now = was + b;
      nonzero_pairs += (now != 0.0 ? 1 : 0) - (was != 0.0 ? 1 : 0);
      a.value = now * scale;
      pair_links_[g.a].stamp = outer.id;
      return;
    }
    case PartKind::Higher: {
      if (!stands(higher_links_, g.b, r)) return;
      const double b = 0.0 + higher_[g.b].value * scale;
      unlink_higher(g.b);
      HigherEntry& a = higher_[g.a];
      double was = a.value * scale;
      if (higher_links_[g.a].stamp != outer.id) was = 0.0 + was;
      a.value = (was + b) * scale;
      higher_links_[g.a].stamp = outer.id;
      return;
    }
  }
}

void LevelSums::join(double sign) {
  Level& inner = levels_.back();
  Level& outer = levels_[levels_.size() - 2];
  const bool higher = drop_leading_zeros(inner);
  const bool pairs = inner.nonzero_pairs > 0;
  // The inner level's pair heads count in the outer one, less those combined into it, plus
  // what combining changes of the outer heads.
  std::int64_t nonzero_pairs = std::int64_t{outer.nonzero_pairs} + inner.nonzero_pairs;
  for (std::uint32_t r = inner.up_first; r != kNoEntry; r = registrations_[r].next) {
    combine(r, outer, nonzero_pairs);
  }
  outer.nonzero_pairs = static_cast<std::uint32_t>(nonzero_pairs);
  outer.offset = (0.0 + sign * inner.offset) + outer.offset;
  outer.quadratic_present = outer.quadratic_present || pairs;
  outer.higher_order_present = outer.higher_order_present || higher;
  levels_.pop_back();
}

void LevelSums::join_in_place(double sign) {
  Level& top = levels_.back();
  const bool higher = drop_leading_zeros(top);
  top.offset = (0.0 + sign * top.offset) + 0.0;
  top.scale = sign * top.scale;
  top.quadratic_present = top.nonzero_pairs > 0;
  top.higher_order_present = higher;
  // Its registrations wait for the level it stands for now to join the one around.
  top.id = next_id();
}

Expression LevelSums::finish(const core::ArcEnv& env) {
  Level& top = levels_.back();
  const double scale = top.scale;
  // A head counts when its sum is not 0.0, or when this level added into it: a 0.0 that a
  // joining level left is a group term its product dropped.
  finish_linear_.clear();
  for (std::size_t k = top.linear_begin; k < linear_.size(); ++k) {
    const Link& link = linear_links_[k];
    if (link.dead) continue;
    const double value = linear_[k].bias * scale;
    if (value != 0.0 || link.stamp == top.id) finish_linear_.push_back({linear_[k].idx, value});
  }
  sort_by_id(finish_linear_);
  core::Linear linear;
  linear.biases().reserve(finish_linear_.size());
  for (const OneVarTerm& t : finish_linear_) linear.biases().push_back(t.idx, t.bias);

  core::OptionalBox<core::Quadratic> quadratic;
  if (top.quadratic_present) {
    finish_pairs_.clear();
    for (std::size_t k = top.pairs_begin; k < pairs_.size(); ++k) {
      const Link& link = pair_links_[k];
      if (link.dead) continue;
      const double value = pairs_[k].value * scale;
      if (value != 0.0 || link.stamp == top.id) {
        finish_pairs_.push_back({pairs_[k].row, pairs_[k].column, value});
      }
    }
    std::ranges::sort(finish_pairs_, [](const PairEntry& a, const PairEntry& b) {
      return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    quadratic.emplace();
    for (const PairEntry& p : finish_pairs_) {
      // A zero is the first term's own: stored with its sign.
      if (p.value == 0.0) {
        quadratic->index_mut(p.row, p.column) = p.value;
      } else {
        quadratic->add(p.row, p.column, p.value);
      }
    }
  }

  core::OptionalBox<HigherOrder> higher_order;
  if (top.higher_order_present) {
    higher_order.emplace();
    std::uint32_t at = top.higher_before == kNoEntry ? live_first_ : higher_[top.higher_before].next;
    for (; at != kNoEntry; at = higher_[at].next) {
      const HigherEntry& e = higher_[at];
      double value = e.value * scale;
      if (higher_links_[at].stamp != top.id) value = 0.0 + value;
      higher_order->index_mut(std::span(higher_ids_).subspan(e.ids_begin, e.ids_end - e.ids_begin)) =
          value;
    }
  }
  Expression out(env, top.offset, std::move(linear), std::move(quadratic), std::move(higher_order));
  truncate(top);
  top.offset = 0.0;
  top.nonzero_pairs = 0;
  top.up_first = kNoEntry;
  top.up_last = kNoEntry;
  top.quadratic_present = false;
  top.higher_order_present = false;
  top.id = next_id();
  return out;
}

// Takes the level's entries off the lists; each key's head is again the one before them.
void LevelSums::truncate(const Level& level) {
  for (std::size_t k = linear_.size(); k-- > level.linear_begin;) {
    linear_index_.set(linear_[k].idx, linear_links_[k].before);
  }
  linear_.resize(level.linear_begin);
  linear_links_.resize(level.linear_begin);
  for (std::size_t k = pairs_.size(); k-- > level.pairs_begin;) {
    pair_index_.set(PairIndex::key(pairs_[k].row, pairs_[k].column), pair_links_[k].before);
  }
  pairs_.resize(level.pairs_begin);
  pair_links_.resize(level.pairs_begin);
  if (higher_.size() > level.higher_begin) {
    for (std::size_t k = higher_.size(); k-- > level.higher_begin;) {
      const HigherEntry& e = higher_[k];
      higher_index_.set(std::span(higher_ids_).subspan(e.ids_begin, e.ids_end - e.ids_begin),
                        higher_links_[k].before);
    }
    higher_ids_.resize(higher_[level.higher_begin].ids_begin);
    higher_.resize(level.higher_begin);
    higher_links_.resize(level.higher_begin);
  }
  live_last_ = level.higher_before;
  if (live_last_ == kNoEntry) {
    live_first_ = kNoEntry;
  } else {
    higher_[live_last_].next = kNoEntry;
  }
}

}  // namespace zelkmodel::translate::lp::internal
