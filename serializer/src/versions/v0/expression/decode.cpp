#include <utility>

#include "versions/v0/expression.hpp"
#include "zelkmodel/serializer/encode.hpp"
#include "zelkmodel/serializer/wire_reader.hpp"

namespace zelkmodel::serializer::v0 {

Result<ParsedExpression> ParsedExpression::parse(ByteView bytes, EndWatch* watch) {
  return read_message<ParsedExpression>(bytes, "SerExpression", watch,
                                        [](ParsedExpression& m, WireReader& r) {
                                          if (m.read_field(r)) return;
                                          switch (r.field()) {
                                            case 2:
                                              r.read("active", m.active);
                                              break;
                                            case 4:
                                              r.read("linear", m.linear);
                                              break;
                                            default:
                                              break;
                                          }
                                        });
}

Result<core::Expression> ParsedExpression::extract(core::ArcEnv env) const {
  core::CancelPoll poll;
  Result<core::Linear> dense = internal::dense_linear(active, linear, poll);
  if (!dense) return std::unexpected(std::move(dense.error()));
  return build(std::move(env), std::move(*dense), poll);
}

std::unique_ptr<Stashed> stash_expression(ByteView bytes, core::CancelPoll* poll) {
  EndWatch watch{.beyond = 0, .poll = poll};  // the bytes are the whole message
  return std::make_unique<StashedExpression>(ParsedExpression::parse(bytes, &watch));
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
