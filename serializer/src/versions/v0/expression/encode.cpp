#include "versions/v0/expression.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "zelkmodel/serializer/encode.hpp"
#include "zelkmodel/serializer/wire_writer.hpp"

namespace zelkmodel::serializer::v0 {
namespace {

using core::OneVarTerm;
using core::VarId;

// Positions run to one past the largest id, which need not fit 32 bits.
using Position = std::uint64_t;

// The dense linear list: the stored coefficient at each linear id, 0.0 between them.
struct DenseLinearCursor {
  const OneVarTerm* next = nullptr;
  const OneVarTerm* last = nullptr;
  Position id = 0;
  Position stop = 0;
  [[nodiscard]] bool done() const { return id == stop; }
  [[nodiscard]] bool at_entry() const { return next != last && next->idx == id; }
  [[nodiscard]] double value() const { return at_entry() ? next->bias : 0.0; }
  void step() {
    if (at_entry()) ++next;
    ++id;
  }
  bool operator==(const DenseLinearCursor&) const = default;
};

// `active`: true at every id of a linear entry or of `other_ids`, merged as both ascend.
struct ActiveCursor {
  const OneVarTerm* linear = nullptr;
  const OneVarTerm* linear_end = nullptr;
  const VarId* other = nullptr;
  const VarId* other_end = nullptr;
  Position id = 0;
  Position stop = 0;
  [[nodiscard]] bool done() const { return id == stop; }
  [[nodiscard]] bool in_linear() const { return linear != linear_end && linear->idx == id; }
  [[nodiscard]] bool in_other() const { return other != other_end && *other == id; }
  [[nodiscard]] bool value() const { return in_linear() || in_other(); }
  void step() {
    if (in_linear()) ++linear;
    if (in_other()) ++other;
    ++id;
  }
  bool operator==(const ActiveCursor&) const = default;
};

// Ascending, repeats dropped: a least-significant-digit radix sort over 11-bit digits that
// skips the digits above the largest id, so O(n) for any input.
void sort_unique(std::vector<VarId>& ids, core::CancelPoll& poll) {
  constexpr unsigned kDigitBits = 11;
  constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
  if (ids.size() < 256) {
    std::ranges::sort(ids);
  } else {
    const VarId max_id = std::ranges::max(ids);
    std::vector<VarId> scratch(ids.size());
    for (unsigned shift = 0; shift < 32 && (max_id >> shift) != 0; shift += kDigitBits) {
      poll_writing(poll, ids.size());
      std::array<std::size_t, kBuckets> start{};
      for (const VarId id : ids) ++start[(id >> shift) & (kBuckets - 1)];
      std::size_t sum = 0;
      for (std::size_t& s : start) sum += std::exchange(s, sum);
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
    ids.reserve(q->num_rows() + q->num_terms());
    for (const core::TwoVarTerm& row : q->adj()) {
      poll_writing(poll, 1 + row.neighborhood.size());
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
  sort_unique(ids, poll);
  return ids;
}

// `Expression::num_vars` from the distinct ids at hand, without its hash set: the stored ids
// whose variable exists and is not a twin.
std::uint32_t count_variables(const core::Expression& expr, std::span<const VarId> other_ids,
                              core::CancelPoll& poll) {
  const core::ArcEnv::ReadGuard env = expr.env().read();
  const auto counted = [&](VarId id) {
    const core::Variable* v = env->find(id);
    return v != nullptr && v->vtype != core::Vtype::InvertedBinary;
  };
  std::uint32_t n = 0;
  auto other = other_ids.begin();
  for_each_polled(expr.linear_part().biases().terms(), poll, [&](const OneVarTerm& t) {
    for (; other != other_ids.end() && *other < t.idx; ++other) n += counted(*other);
    if (other != other_ids.end() && *other == t.idx) ++other;
    n += counted(t.idx);
  });
  poll_writing(poll, other_ids.end() - other);
  for (; other != other_ids.end(); ++other) n += counted(*other);
  return n;
}

}  // namespace

SerExpression SerExpression::create(const core::Expression& expr) {
  return filled<SerExpression>(expr);
}

void SerExpression::fill(const core::Expression& e) {
  expr = &e;
  offset = e.offset();
  core::CancelPoll poll;
  other_ids = quadratic_and_higher_order_ids(e, poll);
  num_variables = count_variables(e, other_ids, poll);
}

template <class Sink>
void SerExpression::write_fields(Sink& sink) const {
  const std::span<const OneVarTerm> linear = expr->linear_part().biases().terms();
  const OneVarTerm* linear_end = linear.data() + linear.size();
  const Position linear_stop = linear.empty() ? 0 : Position{linear.back().idx} + 1;
  const Position other_stop = other_ids.empty() ? 0 : Position{other_ids.back()} + 1;

  sink.uint32_field(1, num_variables);
  sink.packed_varints(
      2, internal::CursorRange(ActiveCursor{linear.data(), linear_end, other_ids.data(),
                                            other_ids.data() + other_ids.size(), 0,
                                            std::max(linear_stop, other_stop)}));
  sink.double_field(3, offset);
  sink.packed_doubles(
      4, internal::CursorRange(DenseLinearCursor{linear.data(), linear_end, 0, linear_stop}));
  internal::write_terms(sink, *expr);
}

template void SerExpression::write_fields(SizeCounter&) const;
template void SerExpression::write_fields(WireWriter&) const;

Bytes SerExpression::encode_to_bytes() const {
  return encode_message([this](auto& sink) { write_fields(sink); });
}

}  // namespace zelkmodel::serializer::v0
