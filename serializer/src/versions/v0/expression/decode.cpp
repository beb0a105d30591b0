#include <utility>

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

std::size_t StashedExpression::nbytes() const noexcept {
  return sizeof(*this) + (parsed ? parsed->list_bytes() : parsed.error().message().size());
}

std::unique_ptr<Stashed> stash_expression(ByteView bytes, core::CancelPoll* poll) {
  EndWatch watch{.beyond = 0, .poll = poll};  // the bytes are the whole message
  ParsedExpression m;
  WireReader r(bytes, "SerExpression", &watch);
  while (r.next()) {
    m.read_field(r);
    if (sizeof(StashedExpression) + m.list_bytes() > bytes.size()) return nullptr;
  }
  auto stashed = std::make_unique<StashedExpression>(
      r.failed() ? Result<ParsedExpression>(std::unexpected(r.error().to_error()))
                 : Result<ParsedExpression>(std::move(m)));
  if (stashed->nbytes() > bytes.size()) return nullptr;
  return stashed;
}

Result<core::Expression> SerExpression::decode_from_bytes(ByteView bytes, core::ArcEnv env,
                                                          StashView stash) {
  if (const auto* stashed = stash.find<StashedExpression>(bytes)) {
    if (!stashed->parsed) return std::unexpected(stashed->parsed.error());
    return stashed->parsed->extract(std::move(env));
  }
  return parse_then_extract<core::Expression, ParsedExpression>(bytes, std::move(env));
}

}  // namespace zelkmodel::serializer::v0
