/*
 * Connects core::Solution to its serialized layouts. Encoding writes v1 under the V1 tag, both
 * layouts can be read, and the prefix check picks its parser by the same test as decode.
 */
#include "zelkmodel/serializer/encodables/solution.hpp"

#include "versions/v0/solution.hpp"
#include "versions/v1/solution.hpp"

namespace zelkmodel::serializer {

static_assert(BytesDecodable<v0::SerSolution, core::Solution>);
static_assert(BytesDecodable<v1::SerSolution, core::Solution>);

Result<Bytes> encode(const core::Solution& solution, bool compress,
                     std::optional<std::int32_t> level) {
  return encode_as<v1::SerSolution>(solution, Version::V1, compress, level);
}

Result<core::Solution> Decodable<core::Solution>::decode(const Versioned& blob) {
  // The test names V0, which makes v1 the fallback: a blob without a version is read as v1.
  if (blob.version == Version::V0) {
    return v0::SerSolution::decode_from_bytes(blob.data, blob.options);
  }
  return v1::SerSolution::decode_from_bytes(blob.data, blob.options);
}

bool Decodable<core::Solution>::refuses(ByteView prefix, std::optional<Version> version,
                                        const DecodeOptions& options, EndWatch* watch) {
  if (version == Version::V0) {
    return refuses_prefix(v0::SerSolution::parse, prefix, options, watch);
  }
  return refuses_prefix(v1::ParsedSolution::parse, prefix, options, watch);
}

}  // namespace zelkmodel::serializer
