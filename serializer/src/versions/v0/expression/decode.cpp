/*
 * Reads version 0 expression messages along two routes that give the same expression. The direct
 * route parses the bytes into term lists and sparse linear lists, masks the linear part by
 * `active` and builds the result in an environment. The other parses a nested message ahead of
 * time, without an environment, into a compact stashed form with the mask already applied, and
 * builds from that later. `SerExpression::decode_from_bytes` chooses between them by asking the
 * stash first.
 */
#include <algorithm>
#include <limits>
#include <span>
#include <utility>

#include "utils/polled_loop.hpp"
#include "versions/v0/expression.hpp"
#include "zelkmodel/serializer/encode.hpp"
#include "zelkmodel/serializer/wire_reader.hpp"

namespace zelkmodel::serializer::v0 {

Result<ParsedExpression> ParsedExpression::parse(ByteView bytes, const DecodeOptions& options,
                                                 EndWatch* watch) {
  return read_message<ParsedExpression>(
      bytes, "SerExpression", options, watch,
      [](ParsedExpression& m, WireReader& r) { m.read_field(r); });
}

// The shared term fields get the first try; what remains for this version is its dense pair,
// `active` and `linear`. The result tells a caller whether the field was consumed.
bool ParsedExpression::read_field(WireReader& r) {
  if (TermLists::read_field(r)) return true;
  switch (r.field()) {
    case 2:
      r.read("active", active);
      return true;
    case 4:
      r.read("linear", linear);
      return true;
    default:
      return false;
  }
}

Result<core::Expression> ParsedExpression::extract(core::ArcEnv env) const {
  // One poll serves both the masking and the building, so their work adds up towards the same
  // cancellation checks.
  core::CancelPoll poll;
  Result<core::Linear> dense = internal::dense_linear(active, linear, poll);
  if (!dense) return std::unexpected(std::move(dense.error()));
  return build(std::move(env), std::move(*dense), poll);
}

namespace {

using Kept = StashedExpression::Linear;

// The entries of the linear part of `m` in the smaller of the two forms for the values kept
// (before `active` masks them: one walk fills either form); false when `poll` answers stop.
bool keep_linear(const ParsedExpression& m, core::CancelPoll& poll, Kept& kept) {
  const std::span<const std::uint64_t> at = m.linear.positions();
  // Positions are 64-bit, so the last is capped at the largest `VarId`: the dense form is not
  // sized for positions that no id can name.
  const std::uint64_t last =
      std::min<std::uint64_t>(at.empty() ? 0 : at.back(), std::numeric_limits<core::VarId>::max());
  const std::uint64_t range = at.empty() ? 0 : last - std::min(at.front(), last) + 1;
  // With 4-byte ids, positions 3, 4 and 6 span 4 slots: 32 bytes against 36, so dense. Positions 3
  // and 8 span 6: 48 against 24, so the list form. An empty list counts as dense with no slots.
  if (range * sizeof(double) <= at.size() * (sizeof(core::VarId) + sizeof(double))) {
    kept.first = at.empty() ? 0 : at.front();
    kept.dense.assign(static_cast<std::size_t>(range), 0.0);
    return internal::for_each_masked(m.active, m.linear, poll, [&](core::VarId id, double value) {
      // Slots whose flag is not true keep the 0.0 they were assigned, which `linear_of` reads as
      // no entry.
      kept.dense[id - kept.first] = value;
      ++kept.entries;
    });
  }
  kept.ids.reserve(at.size());
  kept.values.reserve(at.size());
  return internal::for_each_masked(m.active, m.linear, poll, [&](core::VarId id, double value) {
    kept.ids.push_back(id);
    kept.values.push_back(value);
    ++kept.entries;
  });
}

// The linear part `kept` holds, one unit of `poll` per id or entry.
Result<core::Linear> linear_of(const Kept& kept, core::CancelPoll& poll) {
  // Written whole, then kept or not by the count: no branch on each coefficient.
  std::vector<core::OneVarTerm> terms(kept.entries + 1);
  std::size_t n = 0;
  // At most one form holds elements, so one of the two walks does nothing.
  const bool walked =
      internal::polled_blocks(kept.dense.size(), poll,
                              [&](std::size_t from, std::size_t to) {
                                for (std::size_t i = from; i < to; ++i) {
                                  terms[n] = {static_cast<core::VarId>(kept.first + i),
                                              kept.dense[i]};
                                  // The slot moves on just for kept values. From `first` 3, the
                                  // coefficients 2.5, 0.0, 1.0 write ids 3, 4 and 5, and id 5
                                  // overwrites id 4, leaving two terms.
                                  n += kept.dense[i] != 0.0 ? 1 : 0;
                                }
                              }) &&
      internal::polled_blocks(kept.ids.size(), poll, [&](std::size_t from, std::size_t to) {
        for (std::size_t j = from; j < to; ++j) terms[n++] = {kept.ids[j], kept.values[j]};
      });
  if (!walked) return core::interrupted();
  terms.resize(n);
  core::Linear linear;
  linear.add_terms(std::move(terms));
  return linear;
}

}  // namespace

// Counts elements, not capacity, which is why `stash_expression` trims the lists when a limit
// applies.
std::size_t StashedExpression::nbytes() const noexcept {
  if (!parsed) return sizeof(*this) + parsed.error().message().size();
  const Linear& l = parsed->linear;
  return sizeof(*this) + parsed->terms.list_bytes() +
         (l.dense.size() + l.values.size()) * sizeof(double) + l.ids.size() * sizeof(core::VarId);
}

Result<core::Expression> StashedExpression::extract(core::ArcEnv env) const {
  // A failed parse is stashed like a good one; its error is copied out, as this object stays
  // unchanged.
  if (!parsed) return std::unexpected(parsed.error());
  core::CancelPoll poll;
  Result<core::Linear> linear = linear_of(parsed->linear, poll);
  if (!linear) return std::unexpected(std::move(linear.error()));
  return parsed->terms.build(std::move(env), std::move(*linear), poll);
}

std::unique_ptr<Stashed> stash_expression(ByteView bytes, const DecodeOptions& options,
                                          std::size_t most, core::CancelPoll* poll) {
  core::CancelPoll own;
  // `keep_linear` dereferences this poll too, so a null argument is replaced by a local one.
  EndWatch watch{.beyond = 0, .poll = poll != nullptr ? poll : &own};  // the whole message
  ParsedExpression m;
  WireReader r(bytes, "SerExpression", options, &watch);
  while (r.next()) {
    m.read_field(r);
    // The terms are kept as read: once they take too much, so would the outcome.
    if (sizeof(StashedExpression) + m.TermLists::list_bytes() > most) return nullptr;
  }
  std::unique_ptr<StashedExpression> stashed;
  // The failure itself is kept, so that a later decode reports it without parsing the bytes again.
  if (r.failed()) {
    stashed = std::make_unique<StashedExpression>(std::unexpected(r.error().to_error()));
  } else {
    Kept linear;
    if (!keep_linear(m, *watch.poll, linear)) return nullptr;  // the caller sees the stop
    // Just the `TermLists` base of `m` is moved into `terms`; the sparse lists are left behind, as
    // `linear` already holds their masked outcome.
    stashed = std::make_unique<StashedExpression>(
        StashedExpression::Parsed{std::move(m), std::move(linear)});
  }
  // The check in the loop left out the linear part, so the finished object is measured once more.
  if (stashed->nbytes() > most) return nullptr;
  // Kept within its bytes, it gives back the room its lists hold beyond their elements.
  if (stashed->parsed && most != std::numeric_limits<std::size_t>::max()) {
    Kept& linear = stashed->parsed->linear;
    linear.ids.shrink_to_fit();
    linear.values.shrink_to_fit();
    stashed->parsed->terms.shrink_to_fit();
  }
  return stashed;
}

Result<core::Expression> SerExpression::decode_from_bytes(ByteView bytes,
                                                          const DecodeOptions& options,
                                                          core::ArcEnv env, StashView stash) {
  // `env` is moved on one path alone: the return here keeps the call below from seeing a
  // moved-from environment.
  if (const auto* stashed = stash.find<StashedExpression>(bytes)) {
    return stashed->extract(std::move(env));
  }
  return parse_then_extract<core::Expression, ParsedExpression>(bytes, options, std::move(env));
}

}  // namespace zelkmodel::serializer::v0
