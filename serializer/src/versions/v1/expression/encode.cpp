/*
 * Writes an expression as sparse linear pairs followed by the version marker. `fill` keeps a
 * pointer to the expression, and `write_fields` reads the terms through it, so `fill` must have
 * run first.
 */
#include "zelkmodel/serializer/encode.hpp"

#include <ranges>
#include <span>

#include "versions/v1/expression.hpp"
#include "zelkmodel/serializer/wire_writer.hpp"

namespace zelkmodel::serializer::v1 {

SerExpression SerExpression::create(const core::Expression& expr) {
  return filled<SerExpression>(expr);
}

void SerExpression::fill(const core::Expression& e) {
  expr = &e;
  num_variables = static_cast<std::uint32_t>(e.num_vars());
  offset = e.offset();
}

template <class Sink>
void SerExpression::write_fields(Sink& sink) const {
  const std::span<const core::OneVarTerm> linear = expr->linear_part().biases().terms();
  sink.uint32_field(1, num_variables);
  sink.double_field(3, offset);
  // Tags 4 and 14 are two passes over the same `linear` span, which keeps coefficient k beside id
  // k; `write_terms` goes between them to keep the tags ascending.
  sink.packed_doubles(4, linear | std::views::transform(&core::OneVarTerm::bias));
  internal::write_terms(sink, *expr);
  sink.packed_varints(14, linear | std::views::transform(&core::OneVarTerm::idx));
  sink.bool_field(19, true);
}

template void SerExpression::write_fields(SizeCounter&) const;
template void SerExpression::write_fields(WireWriter&) const;

Bytes SerExpression::encode_to_bytes() const {
  return encode_message([this](auto& sink) { write_fields(sink); });
}

}  // namespace zelkmodel::serializer::v1
