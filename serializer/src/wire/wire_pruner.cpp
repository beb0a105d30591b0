#include "zelkmodel/serializer/wire_pruner.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "zelkmodel/serializer/wire_reader.hpp"

namespace zelkmodel::serializer {
namespace {

// `value` in exactly `width` varint bytes, continuation bits on all but the last.
// Precondition: it fits, which it does when it is no larger than a value read from them.
void write_padded_varint(std::uint8_t* at, std::size_t width, std::uint64_t value) {
  for (std::size_t i = 0; i + 1 < width; ++i, value >>= 7) {
    at[i] = static_cast<std::uint8_t>((value & 0x7F) | 0x80);
  }
  at[width - 1] = static_cast<std::uint8_t>(value);
}

// Erases the elements of `list`, ascending by `offset_of`, that lie within one of `ranges`
// (offsets, both ends included; ascending by start). O(elements + ranges).
template <class List, class OffsetOf>
void erase_within(List& list, const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges,
                  OffsetOf&& offset_of) {
  std::size_t next = 0;
  std::optional<std::uint64_t> reach;  // the farthest end of the ranges begun so far
  std::erase_if(list, [&](const auto& element) {
    const std::uint64_t at = offset_of(element);
    for (; next < ranges.size() && ranges[next].first <= at; ++next) {
      reach = std::max(reach.value_or(0), ranges[next].second);
    }
    return reach && at <= *reach;
  });
}

}  // namespace

const Stashed* Stash::find(std::uint64_t offset) const noexcept {
  const auto it =
      std::ranges::lower_bound(entries_, offset, {}, [](const auto& e) { return e.first; });
  return it != entries_.end() && it->first == offset ? it->second.get() : nullptr;
}

std::size_t Stash::nbytes() const noexcept {
  std::size_t n = entries_.capacity() * sizeof(entries_.front());
  for (const auto& entry : entries_) n += entry.second->nbytes();
  return n;
}

void Pruner::drop_superseded(const std::uint8_t* base, Stash& stash) {
  if (superseded_.empty()) return;
  const auto at = [&](const std::uint8_t* p) { return static_cast<std::uint64_t>(p - base); };
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  ranges.reserve(superseded_.size());
  for (const Span& c : superseded_) ranges.emplace_back(at(c.from), at(c.to));
  if (!std::ranges::is_sorted(ranges)) std::ranges::sort(ranges);
  erase_within(stashed_, ranges, [&](const auto& s) { return at(s.first); });
  erase_within(stash.entries_, ranges, [](const auto& e) { return e.first; });
}

void Pruner::apply(Bytes& payload, Stash& stash) {
  std::uint8_t* const base = payload.data();
  const auto at = [&](const std::uint8_t* p) { return static_cast<std::uint64_t>(p - base); };
  drop_superseded(base, stash);
  // Every range that goes, in offsets: the spans, then the tail (whose end lies past the
  // bytes held when it has `beyond` bytes; a last tail takes everything after it, so that
  // a frame still open there ends at its cut).
  std::vector<std::pair<std::uint64_t, std::uint64_t>> gone;
  gone.reserve(spans_.size() + 1);
  for (const Span& s : spans_) gone.emplace_back(at(s.from), at(s.to));
  if (tail_) {
    gone.emplace_back(at(tail_->cut_at), tail_->last ? std::numeric_limits<std::uint64_t>::max()
                                                     : payload.size() + tail_->beyond);
  }
  if (gone.empty()) return;                               // only outcomes went: nothing moves
  std::vector<std::uint64_t> before(gone.size() + 1, 0);  // bytes gone before range k
  for (std::size_t k = 0; k < gone.size(); ++k) {
    before[k + 1] = before[k] + (gone[k].second - gone[k].first);
  }
  // Bytes gone before offset `x`, which lies in no range or at one's edge.
  const auto gone_before = [&](std::uint64_t x) {
    const auto k = static_cast<std::size_t>(
        std::ranges::upper_bound(gone, x, {}, [](const auto& r) { return r.first; }) -
        gone.begin());
    if (k == 0) return std::uint64_t{0};
    return before[k - 1] + (std::min(x, gone[k - 1].second) - gone[k - 1].first);
  };
  for (const Frame& f : frames_) {
    const std::uint64_t from = at(f.content_at);
    const std::uint64_t removed = gone_before(from + f.length) - gone_before(from);
    write_padded_varint(base + at(f.length_at), f.width, f.length - removed);
  }
  auto& entries = stash.entries_;
  auto moved = std::ranges::lower_bound(entries, gone.front().first, {},
                                        [](const auto& e) { return e.first; });
  for (; moved != entries.end(); ++moved) moved->first -= gone_before(moved->first);
  for (auto& [content_at, outcome] : stashed_) {
    const std::uint64_t offset = at(content_at);
    entries.emplace_back(offset - gone_before(offset), std::move(outcome));
  }
  stashed_.clear();
  // A message parsed aside always follows those of earlier looks, but order is cheap to
  // make sure of.
  if (!std::ranges::is_sorted(entries, {}, [](const auto& e) { return e.first; })) {
    std::ranges::sort(entries, {}, [](const auto& e) { return e.first; });
  }
  std::uint64_t kept = 0;
  std::uint64_t from = 0;
  for (const auto& [cut, to] : gone) {
    std::memmove(base + kept, base + from, static_cast<std::size_t>(cut - from));
    kept += cut - from;
    from = std::min<std::uint64_t>(to, payload.size());
  }
  std::memmove(base + kept, base + from, static_cast<std::size_t>(payload.size() - from));
  kept += payload.size() - from;
  payload.resize(static_cast<std::size_t>(kept));
}

void Pruner::passed_over(const std::uint8_t* from, const std::uint8_t* to) {
  assert(from <= to);
  while (!spans_.empty() && spans_.back().from >= from) spans_.pop_back();  // inside a group
  assert(ends_by(from));
  if (!spans_.empty() && spans_.back().to == from) {
    spans_.back().to = to;
  } else {
    spans_.push_back({from, to});
  }
}

void Pruner::supersede(ByteView content) {
  const Span c{content.data(), content.data() + content.size()};
  // Outcomes of this look go at once, so that a look over many occurrences holds one.
  const auto first =
      std::ranges::lower_bound(stashed_, c.from, {}, [](const auto& e) { return e.first; });
  const auto last =
      std::ranges::upper_bound(stashed_, c.to, {}, [](const auto& e) { return e.first; });
  if (first < last) stashed_.erase(first, last);
  superseded_.push_back(c);
}

void Pruner::set_tail(const Tail& tail) {
  assert(ends_by(tail.cut_at));
  tail_ = tail;
}

void Pruner::runs_past(const std::uint8_t* from, std::uint64_t rest) {
  set_tail({from, rest, false});
}

void Pruner::read(const WireRecord& record, bool open, Mark before) {
  const bool holds = spans_.size() != before.spans || frames_.size() != before.frames ||
                     tail_.has_value() != before.tail;
  if (!open && !holds) return;
  const auto width = static_cast<std::size_t>(record.content_at - record.length_at);
  frames_.push_back({record.length_at, width, record.content_at, record.length});
}

void Pruner::fails_inside(const std::uint8_t* end, std::uint64_t rest) {
  if (!tail_) set_tail({end, rest, true});
}

void Pruner::encloses(std::uint64_t rest) {
  if (tail_ && tail_->last) tail_->beyond = std::max(tail_->beyond, rest);
}

void Pruner::refused_run(const WireRecord& run) {
  const auto width = static_cast<std::size_t>(run.content_at - run.length_at);
  frames_.push_back({run.length_at, width, run.content_at, run.length});
}

void Pruner::read_ahead(const WireRecord& record, ByteView held, NestedParse parse,
                        StashParse stash, Occurrence occurrence, core::CancelPoll* poll) {
  const bool open = held.size() < record.length;
  if (!open && looked_before_ != nullptr &&
      record.length <= static_cast<std::uint64_t>(looked_before_ -
                                                  std::min(record.content_at, looked_before_))) {
    return;
  }
  const Mark before = mark();
  if (!open && stash != nullptr && held.size() >= options_.stash_from() && !held.empty()) {
    const std::size_t most =
        occurrence == Occurrence::Singular ? std::numeric_limits<std::size_t>::max() : held.size();
    std::unique_ptr<Stashed> outcome = stash(held, options_, most, poll);
    if (poll != nullptr && poll->stopped()) return;
    if (outcome != nullptr) {  // else it is worth less than its bytes, which stay
      passed_over(held.data(), held.data() + held.size());
      assert(stashed_.empty() || stashed_.back().first < held.data());
      stashed_.emplace_back(held.data(), std::move(outcome));
      read(record, open, before);
      return;
    }
  }
  const std::uint64_t beyond = record.length - held.size();
  EndWatch scanned{.beyond = beyond, .pruner = this, .scan = true, .poll = poll};
  if (parse(held, options_, &scanned) && !scanned.reached && open &&
      !(poll != nullptr && poll->stopped())) {
    // The scan passes over values, so whether the message really fails before the end of
    // its bytes, whatever follows, its reader's own parse tells. Then the rest can go.
    spans_.resize(before.spans);
    frames_.resize(before.frames);
    stashed_.resize(before.stashed);
    if (!before.tail) tail_.reset();
    EndWatch plain{.beyond = beyond, .pruner = this, .scan = false, .poll = poll};
    if (parse(held, options_, &plain) && !plain.reached) {
      set_tail({held.data() + held.size(), beyond, false});
    }
  }
  read(record, open, before);
}

}  // namespace zelkmodel::serializer
