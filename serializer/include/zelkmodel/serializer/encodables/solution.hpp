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
/// for a timing before the Unix epoch, with `Computation` for a column whose length differs
/// from the first column's or a result vector longer than the rows, with `Compression`, and
/// with `Interrupted` when the cancellation check stops it.
[[nodiscard]] Result<Bytes> encode(const core::Solution& solution, bool compress,
                                   std::optional<std::int32_t> level);

/// Version 0 is read with the version-0 reader; version 1 and data without a version with
/// the version-1 reader. Fails with `Decoding` for a malformed message, an unknown sense
/// text, and lists too short for the rows and columns they announce; with
/// `SampleIncompatibleVtype` for values their column kind refuses; with the timing's errors.
template <>
struct Decodable<core::Solution> {
  [[nodiscard]] static Result<core::Solution> decode(const Versioned& blob);
  /// Whether this reader refuses every payload of `version` that begins with `prefix`
  /// (`refuses_prefix`, which reports to `watch`).
  [[nodiscard]] static bool refuses(ByteView prefix, std::optional<Version> version,
                                    EndWatch* watch = nullptr);
};

}  // namespace zelkmodel::serializer
