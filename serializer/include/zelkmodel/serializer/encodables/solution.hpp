// solution.hpp: solutions to blobs and back. Solutions are written in version 1 only;
// blobs of version 0 are still read.
//
// Example:
//   Result<Bytes> blob = encode(solution, /*compress=*/true, std::nullopt);
//   std::expected<Versioned, IoFailure> v = open_blob<core::Solution>(*blob);
//   Result<core::Solution> copy = decode<core::Solution>(*v);
#pragma once

#include <cstdint>
#include <optional>

#include "zelkmodel/core/solution.hpp"
#include "zelkmodel/error/result.hpp"
#include "zelkmodel/serializer/encode.hpp"

namespace zelkmodel::serializer {

/// The blob of `solution`: the version-1 solution message in a version-1 envelope,
/// zstd-compressed at `level` (absent: kDefaultCompressionLevel) when `compress`.
/// Feasibility is not written: reading rebuilds it from the results. Fails with `Internal`
/// for a timing before the Unix epoch, with `Computation` for results kept after every
/// column was removed (there are no rows to write them to), with `Compression`, and with
/// `Interrupted` when the cancellation check stops it (core/cancel.hpp).
[[nodiscard]] Result<Bytes> encode(const core::Solution& solution, bool compress,
                                   std::optional<std::int32_t> level);

/// Version 0 is read with the version-0 reader; version 1 and data without a version with
/// the version-1 reader. Fails with `Decoding` for a malformed message, an unknown sense
/// text, lists too short for the rows and columns they announce, and columns with counts
/// neither one per row nor none; with `SampleIncompatibleVtype` for values their column kind
/// refuses; with `Computation` for counts adding up past 2^64 - 1; with the timing's errors;
/// with `Interrupted` when the cancellation check stops it.
template <>
struct Decodable<core::Solution> {
  [[nodiscard]] static Result<core::Solution> decode(const Versioned& blob);
  /// Whether this reader refuses every payload of `version` that begins with `prefix`,
  /// reading within `options` (`refuses_prefix`, which reports to `watch`).
  [[nodiscard]] static bool refuses(ByteView prefix, std::optional<Version> version,
                                    const DecodeOptions& options, EndWatch* watch = nullptr);
};

}  // namespace zelkmodel::serializer
