#include <utility>

#include "utils/polled_loop.hpp"
#include "versions/v0/expression.hpp"
#include "zelkmodel/serializer/encode.hpp"
#include "zelkmodel/serializer/wire_reader.hpp"

namespace zelkmodel::serializer::v0 {

Result<ParsedExpression> ParsedExpression::parse(ByteView bytes, EndWatch* watch) {
  return read_message<ParsedExpression>(
      bytes, "SerExpression", watch, [](ParsedExpression& m, WireReader& r) { m.read_field(r); });
}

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
  core::CancelPoll poll;
  Result<core::Linear> dense = internal::dense_linear(active, linear, poll);
  if (!dense) return std::unexpected(std::move(dense.error()));
  return build(std::move(env), std::move(*dense), poll);
}

namespace {

using Kept = StashedExpression::Linear;

// The entries of the linear part of `m`, ids and coefficients, in the smaller of the two
// forms; false when `poll` answers stop.
bool keep_linear(const ParsedExpression& m, core::CancelPoll& poll, Kept& kept) {
  kept.ids.reserve(m.linear.values().size());
  kept.values.reserve(m.linear.values().size());
  if (!internal::for_each_masked(m.active, m.linear, poll, [&](core::VarId id, double value) {
        kept.ids.push_back(id);
        kept.values.push_back(value);
      })) {
    return false;
  }
  kept.entries = kept.ids.size();
  if (kept.entries == 0) return true;
  const std::uint64_t first = kept.ids.front();
  const std::uint64_t range = kept.ids.back() - first + 1;
  if (range * sizeof(double) > kept.entries * (sizeof(core::VarId) + sizeof(double))) {
    kept.ids.shrink_to_fit();
    kept.values.shrink_to_fit();
    return true;
  }
  kept.first = first;
  kept.dense.assign(static_cast<std::size_t>(range), 0.0);
  for (std::size_t j = 0; j < kept.entries; ++j) kept.dense[kept.ids[j] - first] = kept.values[j];
  std::vector<core::VarId>().swap(kept.ids);
  std::vector<double>().swap(kept.values);
  return true;
}

// The linear part `kept` holds, one unit of `poll` per id or entry.
Result<core::Linear> linear_of(const Kept& kept, core::CancelPoll& poll) {
  core::Linear linear;
  core::Neighborhood& biases = linear.biases();
  biases.reserve(kept.entries);
  const bool walked =
      internal::polled_blocks(kept.dense.size(), poll,
                              [&](std::size_t from, std::size_t to) {
                                for (std::size_t i = from; i < to; ++i) {
                                  if (kept.dense[i] != 0.0) {
                                    biases.push_back(static_cast<core::VarId>(kept.first + i),
                                                     kept.dense[i]);
                                  }
                                }
                              }) &&
      internal::polled_blocks(kept.ids.size(), poll, [&](std::size_t from, std::size_t to) {
        for (std::size_t j = from; j < to; ++j) biases.push_back(kept.ids[j], kept.values[j]);
      });
  if (!walked) return core::interrupted();
  return linear;
}

}  // namespace

std::size_t StashedExpression::nbytes() const noexcept {
  if (!parsed) return sizeof(*this) + parsed.error().message().size();
  const Linear& l = parsed->linear;
  return sizeof(*this) + parsed->terms.list_bytes() +
         (l.dense.size() + l.values.size()) * sizeof(double) + l.ids.size() * sizeof(core::VarId);
}

Result<core::Expression> StashedExpression::extract(core::ArcEnv env) const {
  if (!parsed) return std::unexpected(parsed.error());
  core::CancelPoll poll;
  Result<core::Linear> linear = linear_of(parsed->linear, poll);
  if (!linear) return std::unexpected(std::move(linear.error()));
  return parsed->terms.build(std::move(env), std::move(*linear), poll);
}

std::unique_ptr<Stashed> stash_expression(ByteView bytes, std::size_t most,
                                          core::CancelPoll* poll) {
  core::CancelPoll own;
  EndWatch watch{.beyond = 0, .poll = poll != nullptr ? poll : &own};  // the whole message
  ParsedExpression m;
  WireReader r(bytes, "SerExpression", &watch);
  while (r.next()) {
    m.read_field(r);
    // The terms are kept as read: once they take too much, so would the outcome.
    if (sizeof(StashedExpression) + m.TermLists::list_bytes() > most) return nullptr;
  }
  std::unique_ptr<StashedExpression> stashed;
  if (r.failed()) {
    stashed = std::make_unique<StashedExpression>(std::unexpected(r.error().to_error()));
  } else {
    Kept linear;
    if (!keep_linear(m, *watch.poll, linear)) return nullptr;  // the caller sees the stop
    m.TermLists::shrink_to_fit();
    stashed = std::make_unique<StashedExpression>(
        StashedExpression::Parsed{std::move(m), std::move(linear)});
  }
  if (stashed->nbytes() > most) return nullptr;
  return stashed;
}

Result<core::Expression> SerExpression::decode_from_bytes(ByteView bytes, core::ArcEnv env,
                                                          StashView stash) {
  if (const auto* stashed = stash.find<StashedExpression>(bytes)) {
    return stashed->extract(std::move(env));
  }
  return parse_then_extract<core::Expression, ParsedExpression>(bytes, std::move(env));
}

}  // namespace zelkmodel::serializer::v0
