/*
 * Connects core::Environment to its serialized layouts. Encoding writes the v0 layout under the V0
 * tag; decoding takes the layout from the blob's version, and the prefix check picks its parser by
 * the same test.
 */
#include "zelkmodel/serializer/encodables/environment.hpp"

#include "versions/v0/environment.hpp"
#include "versions/v1/environment.hpp"

namespace zelkmodel::serializer {

static_assert(BytesDecodable<v0::SerEnvironment, core::Environment>);
static_assert(BytesDecodable<v1::SerEnvironment, core::Environment>);

Result<Bytes> encode(const core::Environment& env, bool compress,
                     std::optional<std::int32_t> level) {
  return encode_as<v0::SerEnvironment>(env, Version::V0, compress, level);
}

Result<core::Environment> Decodable<core::Environment>::decode(const Versioned& blob) {
  // A blob without a version compares unequal to V1, so it falls through to the v0 reader below.
  if (blob.version == Version::V1) {
    return v1::SerEnvironment::decode_from_bytes(blob.data, blob.options);
  }
  return v0::SerEnvironment::decode_from_bytes(blob.data, blob.options);
}

bool Decodable<core::Environment>::refuses(ByteView prefix, std::optional<Version> version,
                                           const DecodeOptions& options, EndWatch* watch) {
  if (version == Version::V1) {
    return refuses_prefix(v1::SerEnvironment::parse, prefix, options, watch);
  }
  return refuses_prefix(v0::SerEnvironment::parse, prefix, options, watch);
}

}  // namespace zelkmodel::serializer
