// environment.hpp: environments to blobs and back.
//
// Example:
//   Result<Bytes> blob = encode(*env.read(), /*compress=*/true, std::nullopt);
//   std::expected<Versioned, IoFailure> v = open_blob<core::Environment>(*blob);
//   Result<core::Environment> copy = decode<core::Environment>(*v);  // fresh environment id
#pragma once

#include <cstdint>
#include <optional>

#include "zelkmodel/core/environment.hpp"
#include "zelkmodel/error/result.hpp"
#include "zelkmodel/serializer/encode.hpp"

namespace zelkmodel::serializer {

/// The blob of `env`: the version-0 environment message in a version-0 envelope,
/// zstd-compressed at `level` (absent: kDefaultCompressionLevel) when `compress`. The caller
/// holds `env` unchanged (its read lock) for the call. Fails only with `Compression`, or with
/// `Interrupted` when the cancellation check stops it (core/cancel.hpp).
[[nodiscard]] Result<Bytes> encode(const core::Environment& env, bool compress,
                                   std::optional<std::int32_t> level);

/// Version 1 is read with the version-1 reader; version 0 and data without a version with
/// the version-0 reader. The rebuilt environment keeps the stored ids and has a fresh id.
/// Fails with `Decoding` for a malformed message and when the ids below the next one that it
/// neither gives to a variable nor lists as removed number more than 2^20 and 16 per byte of
/// the message's known fields (the same whether the blob is compressed or not); with
/// `InvalidBounds` for an Integer bound that is not whole; with `Interrupted` when the cancellation
/// check stops it.
template <>
struct Decodable<core::Environment> {
  [[nodiscard]] static Result<core::Environment> decode(const Versioned& blob);
  /// Whether this reader refuses every payload of `version` that begins with `prefix`,
  /// reading within `options` (`refuses_prefix`, which reports to `watch`).
  [[nodiscard]] static bool refuses(ByteView prefix, std::optional<Version> version,
                                    const DecodeOptions& options, EndWatch* watch = nullptr);
};

}  // namespace zelkmodel::serializer
