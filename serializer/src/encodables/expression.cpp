/*
 * Connects core::Expression to its serialized layouts: v0 is written, and v0 or v1 is read
 * according to the blob's version. Decoding also takes the environment, which is moved on to
 * whichever reader is chosen.
 */
#include "zelkmodel/serializer/encodables/expression.hpp"

#include <utility>

#include "versions/v0/expression.hpp"
#include "versions/v1/expression.hpp"

namespace zelkmodel::serializer {

static_assert(BytesDecodable<v0::SerExpression, core::Expression, core::ArcEnv, StashView>);
static_assert(BytesDecodable<v1::SerExpression, core::Expression, core::ArcEnv>);

Result<Bytes> encode(const core::Expression& expr, bool compress,
                     std::optional<std::int32_t> level) {
  return encode_as<v0::SerExpression>(expr, Version::V0, compress, level);
}

Result<core::Expression> Decodable<core::Expression>::decode(const Versioned& blob,
                                                             core::ArcEnv env) {
  if (blob.version == Version::V1) {
    return v1::SerExpression::decode_from_bytes(blob.data, blob.options, std::move(env));
  }
  // Pruning during inflation may have taken bytes out of blob.data and filled the stash, so the v0
  // reader gets both.
  return v0::SerExpression::decode_from_bytes(blob.data, blob.options, std::move(env),
                                              blob.stashed());
}

bool Decodable<core::Expression>::refuses(ByteView prefix, std::optional<Version> version,
                                          const DecodeOptions& options, EndWatch* watch) {
  // This choice must match the one in decode, or a prefix could be refused that decode's reader
  // accepts.
  if (version == Version::V1) {
    return refuses_prefix(v1::ParsedExpression::parse, prefix, options, watch);
  }
  return refuses_prefix(v0::ParsedExpression::parse, prefix, options, watch);
}

}  // namespace zelkmodel::serializer
