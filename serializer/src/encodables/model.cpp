/*
 * Connects core::Model to the v0 layout, which serves writing, reading and prefix checks alike.
 * The blob's version is not consulted, so data tagged V1 also goes to the v0 parser.
 */
#include "zelkmodel/serializer/encodables/model.hpp"

#include "versions/v0/model.hpp"

namespace zelkmodel::serializer {

static_assert(BytesDecodable<v0::SerModel, core::Model, StashView>);

Result<Bytes> encode(const core::Model& model, bool compress, std::optional<std::int32_t> level) {
  return encode_as<v0::SerModel>(model, Version::V0, compress, level);
}

Result<core::Model> Decodable<core::Model>::decode(const Versioned& blob) {
  return v0::SerModel::decode_from_bytes(blob.data, blob.options, blob.stashed());
}

bool Decodable<core::Model>::refuses(ByteView prefix, std::optional<Version>,
                                     const DecodeOptions& options, EndWatch* watch) {
  return refuses_prefix(v0::ParsedModel::parse, prefix, options, watch);
}

}  // namespace zelkmodel::serializer
