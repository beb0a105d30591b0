/*
 * Turns the bytes of an expression message into a `core::Expression` in two steps. `parse`
 * collects every field without interpreting the linear part, because `is_new` has a higher tag
 * than the lists whose meaning it decides. `extract` then picks the sparse or the dense reading
 * and hands the linear part, with the environment, to `build` for the remaining terms.
 */
#include <algorithm>
#include <utility>

#include "utils/polled_loop.hpp"
#include "utils/sparse_list.hpp"
#include "versions/v1/expression.hpp"
#include "zelkmodel/serializer/encode.hpp"
#include "zelkmodel/serializer/wire_reader.hpp"

namespace zelkmodel::serializer::v1 {
namespace {

// The pairs may come in any id order and repeat ids: `add_terms` sorts them stably and sums
// each id's coefficients in list order, in one merge.
Result<core::Linear> sparse_linear(const std::vector<std::uint32_t>& ids,
                                   const std::vector<double>& values, core::CancelPoll& poll) {
  // The shorter list sets the number of pairs and the surplus is ignored: ids [3, 1, 3] with
  // values [1.0, 2.0, 0.5, 9.0] give id 3 the sum 1.5 and id 1 the value 2.0, and 9.0 is dropped.
  const std::size_t n = std::min(ids.size(), values.size());
  std::vector<core::OneVarTerm> terms;
  terms.reserve(n);
  const bool done = internal::polled_blocks(n, poll, [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) terms.push_back({ids[i], values[i]});
  });
  // A false `done` means the poll stopped the loop part way, so `terms` is incomplete and must not
  // be used.
  if (!done) return core::interrupted();
  core::Linear linear;
  linear.add_terms(std::move(terms));
  return linear;
}

// Version 0's dense list masked by `active`, read whole here since `is_new` may follow it.
Result<core::Linear> masked_linear(const std::vector<bool>& active,
                                   const std::vector<double>& values, core::CancelPoll& poll) {
  internal::SparseList<bool> flags;
  internal::SparseList<double> kept;
  if (!flags.append(active, poll) || !kept.append(values, poll)) return core::interrupted();
  return internal::dense_linear(flags, kept, poll);
}

}  // namespace

Result<ParsedExpression> ParsedExpression::parse(ByteView bytes, const DecodeOptions& options,
                                                 EndWatch* watch) {
  return read_message<ParsedExpression>(bytes, "SerExpression", options, watch,
                                        [](ParsedExpression& m, WireReader& r) {
                                          // The fields shared through `TermLists` get the first
                                          // look; a true result means the field was consumed, and
                                          // reading it again below would take bytes of the next
                                          // one.
                                          if (m.read_field(r)) return;
                                          switch (r.field()) {
                                            case 2:
                                              r.read("active", m.active);
                                              break;
                                            case 4:
                                              r.read("linear_values", m.linear_values);
                                              break;
                                            case 14:
                                              r.read("linear_indices", m.linear_indices);
                                              break;
                                            case 19:
                                              r.read("is_new", m.is_new);
                                              break;
                                            default:
                                              break;
                                          }
                                        });
}

Result<core::Expression> ParsedExpression::extract(core::ArcEnv env) const {
  // One poll runs through the linear part and `build`, so work done in the first step still counts
  // towards the next cancellation check.
  core::CancelPoll poll;
  Result<core::Linear> linear = is_new ? sparse_linear(linear_indices, linear_values, poll)
                                       : masked_linear(active, linear_values, poll);
  if (!linear) return std::unexpected(std::move(linear.error()));
  return build(std::move(env), std::move(*linear), poll);
}

Result<core::Expression> SerExpression::decode_from_bytes(ByteView bytes,
                                                          const DecodeOptions& options,
                                                          core::ArcEnv env) {
  return parse_then_extract<core::Expression, ParsedExpression>(bytes, options, std::move(env));
}

}  // namespace zelkmodel::serializer::v1
