/*
 * Writes an expression as a version 0 message straight from its stores. Filling comes first: it
 * gathers the distinct ids of the quadratic and higher-order parts, then walks them merged with
 * the linear ids to count variables and to refuse ids the environment lacks. Writing repeats that
 * merged walk to produce the dense `active` and `linear` lists, with the gaps between stored ids
 * emitted as runs of zeros. Everything rests on both id sequences being ascending and free of
 * repeats.
 */
#include "zelkmodel/serializer/encode.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "versions/v0/expression.hpp"
#include "zelkmodel/error/bounded_quote.hpp"
#include "zelkmodel/serializer/wire_writer.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::serializer::v0 {
namespace {

using core::OneVarTerm;
using core::VarId;

// Calls `visit(id)` for every id of a linear entry or of `other_ids` (ascending, distinct),
// in ascending order, each once.
template <class Visit>
void for_each_stored_id(std::span<const OneVarTerm> linear, std::span<const VarId> other_ids,
                        Visit&& visit) {
  // A two-way merge in which an id found on both sides is visited on the linear side: linear 2, 5
  // with others 1, 5, 7 visits 1, 2, 5, 7.
  auto other = other_ids.begin();
  for (const OneVarTerm& t : linear) {
    for (; other != other_ids.end() && *other < t.idx; ++other) visit(*other);
    if (other != other_ids.end() && *other == t.idx) ++other;
    visit(t.idx);
  }
  for (; other != other_ids.end(); ++other) visit(*other);
}

// Ascending, repeats dropped: a least-significant-digit radix sort over 11-bit digits that
// skips the digits above the largest id, so O(n) for any input.
void sort_unique(std::vector<VarId>& ids, core::CancelPoll& poll) {
  constexpr unsigned kDigitBits = 11;
  constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
  // Small lists take a comparison sort, which spares them the scratch list and a table of 2048
  // counters per pass.
  if (ids.size() < 256) {
    std::ranges::sort(ids);
  } else {
    const VarId max_id = std::ranges::max(ids);
    std::vector<VarId> scratch(ids.size());
    // The bound on `shift` comes first because shifting a 32-bit value by 32 or more is undefined.
    // A largest id of 5000 needs two passes, as 5000 >> 11 is 2 and 5000 >> 22 is 0.
    for (unsigned shift = 0; shift < 32 && (max_id >> shift) != 0; shift += kDigitBits) {
      poll_writing(poll, ids.size());
      std::array<std::size_t, kBuckets> start{};
      for (const VarId id : ids) ++start[(id >> shift) & (kBuckets - 1)];
      std::size_t sum = 0;
      // Turns counts into start offsets: 3, 0, 2 become 0, 3, 3, with `sum` ending at 5.
      for (std::size_t& s : start) sum += std::exchange(s, sum);
      // Going through `ids` in order keeps equal digits in the order of the earlier passes,
      // without which the lower digits would be lost.
      for (const VarId id : ids) scratch[start[(id >> shift) & (kBuckets - 1)]++] = id;
      ids.swap(scratch);
    }
  }
  ids.erase(std::ranges::unique(ids).begin(), ids.end());
}

std::vector<VarId> quadratic_and_higher_order_ids(const core::Expression& expr,
                                                  core::CancelPoll& poll) {
  std::vector<VarId> ids;
  if (const auto& q = expr.quadratic_part()) {
    // An upper bound: each row adds at most its own id and one id per term, so the pushes below
    // need no regrowth.
    ids.reserve(q->num_rows() + q->num_terms());
    for (const core::TwoVarTerm& row : q->adj()) {
      poll_writing(poll, 1 + row.neighborhood.size());
      // A row without neighbours stores no term, so its id must not raise a flag in `active` or
      // count as used.
      if (!row.neighborhood.empty()) ids.push_back(row.idx);
      for (const OneVarTerm& t : row.neighborhood) ids.push_back(t.idx);
    }
  }
  if (const auto& ho = expr.higher_order_part()) {
    for (const core::HigherOrder::Entry e : ho->iter_contrib()) {
      poll_writing(poll, e.ids.size());
      ids.insert(ids.end(), e.ids.begin(), e.ids.end());
    }
  }
  // The ids arrive row by row and entry by entry, with repeats; the merged walks and
  // `dense_length` need them sorted and distinct.
  sort_unique(ids, poll);
  return ids;
}

struct HeldCount {
  std::uint32_t num_variables = 0;
  std::optional<VarId> unheld;  // the smallest stored id whose variable is gone
};

// `Expression::num_vars` from the distinct ids at hand, without its hash set: the stored ids
// whose variable exists and is not a twin. The same lookups find the ids that name no
// variable, at no cost of their own.
HeldCount count_variables(const core::Expression& expr, std::span<const VarId> other_ids,
                          core::CancelPoll& poll) {
  // The guard is held for the whole walk, so the count and the unheld id come from one state of
  // the environment.
  const core::ArcEnv::ReadGuard env = expr.env().read();
  const std::span<const OneVarTerm> linear = expr.linear_part().biases().terms();
  HeldCount out;
  std::uint64_t unpolled = 0;
  for_each_stored_id(linear, other_ids, [&](VarId id) {
    // Work is reported in batches of `kCancelPollSteps`, with the counter reset each time; the
    // call after the walk reports the rest.
    if (++unpolled == core::kCancelPollSteps) poll_writing(poll, std::exchange(unpolled, 0));
    const core::Variable* v = env->find(id);
    if (v == nullptr) {
      // Ids come in ascending order, so the first miss is the smallest one. The walk goes on, but
      // the caller drops the count.
      if (!out.unheld) out.unheld = id;
      return;
    }
    out.num_variables += v->vtype != core::Vtype::InvertedBinary;
  });
  poll_writing(poll, unpolled);
  return out;
}

std::uint64_t linear_stop(std::span<const OneVarTerm> linear) {
  // Terms are ascending, so the last has the largest id; widening before the + 1 keeps the largest
  // 32-bit id from wrapping to 0.
  return linear.empty() ? 0 : std::uint64_t{linear.back().idx} + 1;
}

// One more than the largest id of a linear entry or of `other_ids`; 0 without any.
std::uint64_t dense_length(std::span<const OneVarTerm> linear, std::span<const VarId> other_ids) {
  const std::uint64_t other_stop = other_ids.empty() ? 0 : std::uint64_t{other_ids.back()} + 1;
  return std::max(linear_stop(linear), other_stop);
}

// `active`: a one-byte true flag at every stored id, false ones (zeros) between.
template <class Sink>
[[gnu::always_inline]] inline void write_flags(Sink& sink, std::span<const OneVarTerm> linear,
                                               std::span<const VarId> other_ids) {
  if (linear.empty() && other_ids.empty()) return;
  // Passed as a callable, so the sink decides whether this extra walk is made.
  const auto longest_run = [&] {
    std::uint64_t longest = 0;
    std::uint64_t next = 0;
    for_each_stored_id(linear, other_ids, [&](VarId id) {
      longest = std::max(longest, id - next);
      next = std::uint64_t{id} + 1;
    });
    return longest;
  };
  // Each flag takes one byte, so the list length is also the payload length. Ids 2 and 5 give 0 0
  // 1 0 0 1: length 6, longest run 2.
  sink.nested_of_length(2, dense_length(linear, other_ids), longest_run, [&](auto& s) {
    std::uint64_t next = 0;
    for_each_stored_id(linear, other_ids, [&](VarId id) {
      if (id != next) s.raw_zeros(id - next);
      s.raw_varint(1);
      next = std::uint64_t{id} + 1;
    });
  });
}

// `linear` up to `stop`: each stored coefficient at its id, 0.0 (eight zeros) between.
template <class Sink>
[[gnu::always_inline]] inline void write_doubles(Sink& sink, std::span<const OneVarTerm> linear,
                                                 std::uint64_t stop) {
  if (stop == 0) return;
  const auto longest_run = [&] {
    // Starts from the tail after the last coefficient. `stop` must be no less than
    // `linear_stop(linear)`, or this unsigned difference wraps.
    std::uint64_t longest = stop - linear_stop(linear);
    std::uint64_t next = 0;
    for (const OneVarTerm& t : linear) {
      longest = std::max(longest, t.idx - next);
      next = std::uint64_t{t.idx} + 1;
    }
    return 8 * longest;
  };
  // Terms at ids 1 and 4 with `stop` 7 make 56 bytes: runs of 1, 2 and 2 zeros around two
  // coefficients, so the longest run is 16 bytes.
  sink.nested_of_length(4, 8 * stop, longest_run, [&](auto& s) {
    std::uint64_t next = 0;
    for (const OneVarTerm& t : linear) {
      if (t.idx != next) s.raw_zeros(8 * (t.idx - next));
      s.raw_double(t.bias);
      next = std::uint64_t{t.idx} + 1;
    }
    if (stop != next) s.raw_zeros(8 * (stop - next));
  });
}

}  // namespace

// Names the place of use as well as the id, as in "the objective uses id 7, which its environment
// no longer holds".
ZelkModelError unheld_variable(VarId id, const ExpressionUse& use) {
  std::string text;
  switch (use.kind) {
    case ExpressionUse::Kind::Expression:
      text = "the expression";
      break;
    case ExpressionUse::Kind::Objective:
      text = "the objective";
      break;
    case ExpressionUse::Kind::Constraint:
      text = "constraint '";
      error::append_quote(text, use.constraint);  // the name may come from a blob
      text += "'";
      break;
  }
  text += " uses id ";
  types::append_integer(text, std::uint64_t{id});
  text += ", which its environment no longer holds";
  return ZelkModelError(ErrorKind::VariableNotExisting, error::Worded{std::move(text)});
}

Result<SerExpression> SerExpression::create(const core::Expression& expr, ExpressionUse use) {
  return filled_or_refused<SerExpression>(expr, use);
}

Status SerExpression::fill(const core::Expression& e, ExpressionUse use) {
  expr = &e;
  offset = e.offset();
  core::CancelPoll poll;
  // Has to precede the count, which merges these ids with the linear ones; the write methods read
  // them again later.
  other_ids = quadratic_and_higher_order_ids(e, poll);
  const HeldCount held = count_variables(e, other_ids, poll);
  // On refusal the message is left partly filled, with `num_variables` not set, and is not meant
  // to be encoded.
  if (held.unheld) return std::unexpected(unheld_variable(*held.unheld, use));
  num_variables = held.num_variables;
  return {};
}

std::uint64_t SerExpression::active_length() const noexcept {
  return dense_length(expr->linear_part().biases().terms(), other_ids);
}

template <class Sink>
void SerExpression::write_active(Sink& sink) const {
  write_flags(sink, expr->linear_part().biases().terms(), other_ids);
}

// The caller picks `stop`, so the list can be made longer than the linear part needs, padded with
// 0.0; `write_fields` passes the shortest length.
template <class Sink>
void SerExpression::write_linear(Sink& sink, std::uint64_t stop) const {
  write_doubles(sink, expr->linear_part().biases().terms(), stop);
}

template <class Sink>
void SerExpression::write_fields(Sink& sink) const {
  const std::span<const OneVarTerm> linear = expr->linear_part().biases().terms();
  sink.uint32_field(1, num_variables);
  write_flags(sink, linear, other_ids);
  sink.double_field(3, offset);
  write_doubles(sink, linear, linear_stop(linear));
  internal::write_terms(sink, *expr);
}

// The template bodies live in this source file, so code elsewhere can link against these two
// sinks; a further sink type needs its own lines here.
template void SerExpression::write_fields(SizeCounter&) const;
template void SerExpression::write_fields(WireWriter&) const;
template void SerExpression::write_active(SizeCounter&) const;
template void SerExpression::write_active(WireWriter&) const;
template void SerExpression::write_linear(SizeCounter&, std::uint64_t) const;
template void SerExpression::write_linear(WireWriter&, std::uint64_t) const;

Bytes SerExpression::encode_to_bytes() const {
  return encode_message([this](auto& sink) { write_fields(sink); });
}

}  // namespace zelkmodel::serializer::v0
