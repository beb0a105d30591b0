// timing.hpp: reading a timing from a blob. Timings are never written alone; they travel
// inside solution messages, so there is no `encode` for them.
#pragma once

#include <optional>

#include "zelkmodel/core/timing.hpp"
#include "zelkmodel/error/result.hpp"
#include "zelkmodel/serializer/encode.hpp"

namespace zelkmodel::serializer {

/// The timing message's reader, whatever the version. Fails with `Decoding` for a malformed
/// message.
/// NOTE: negative, NaN, infinite or too large seconds are internal faults (see the timing
/// message).
template <>
struct Decodable<core::Timing> {
  [[nodiscard]] static Result<core::Timing> decode(const Versioned& blob);
  /// Whether this reader refuses every payload of `version` that begins with `prefix`,
  /// reading within `options` (`refuses_prefix`, which reports to `watch`).
  [[nodiscard]] static bool refuses(ByteView prefix, std::optional<Version> version,
                                    const DecodeOptions& options, EndWatch* watch = nullptr);
};

}  // namespace zelkmodel::serializer
