/*
 * Reads core::Timing from the v0 layout and checks prefixes with that layout's parser. Neither
 * step looks at the version, so a V1 tag changes nothing.
 */
#include "zelkmodel/serializer/encodables/timing.hpp"

#include "versions/v0/timing.hpp"

namespace zelkmodel::serializer {

static_assert(BytesDecodable<v0::SerTiming, core::Timing>);

Result<core::Timing> Decodable<core::Timing>::decode(const Versioned& blob) {
  return v0::SerTiming::decode_from_bytes(blob.data, blob.options);
}

bool Decodable<core::Timing>::refuses(ByteView prefix, std::optional<Version>,
                                      const DecodeOptions& options, EndWatch* watch) {
  return refuses_prefix(v0::SerTiming::parse, prefix, options, watch);
}

}  // namespace zelkmodel::serializer
