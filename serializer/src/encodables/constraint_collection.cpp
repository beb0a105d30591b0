/*
 * Ties `core::ConstraintCollection` to its version-0 message: encoding, decoding and the early
 * refusal of a prefix all go through `v0` types.
 */
#include "zelkmodel/serializer/encodables/constraint_collection.hpp"

#include <utility>

#include "versions/v0/constraint.hpp"

namespace zelkmodel::serializer {

// Stops the build if the version-0 message can no longer be decoded with an environment and a
// stash view, the extra arguments `decode` passes below.
static_assert(BytesDecodable<v0::SerConstraintCollection, core::ConstraintCollection, core::ArcEnv,
                             StashView>);

Result<Bytes> encode(const core::ConstraintCollection& collection, bool compress,
                     std::optional<std::int32_t> level) {
  return encode_as<v0::SerConstraintCollection>(collection, Version::V0, compress, level);
}

Result<core::ConstraintCollection> Decodable<core::ConstraintCollection>::decode(
    const Versioned& blob, core::ArcEnv env) {
  return v0::SerConstraintCollection::decode_from_bytes(blob.data, blob.options, std::move(env),
                                                        blob.stashed());
}

// The version argument is ignored: whatever it holds, the prefix is parsed as version 0.
bool Decodable<core::ConstraintCollection>::refuses(ByteView prefix, std::optional<Version>,
                                                    const DecodeOptions& options, EndWatch* watch) {
  return refuses_prefix(v0::ParsedConstraintCollection::parse, prefix, options, watch);
}

}  // namespace zelkmodel::serializer
