// expression.hpp: expressions to blobs and back. An expression is rebuilt inside an
// environment the caller supplies; the blob carries ids only.
//
// Example:
//   Result<Bytes> blob = encode(expr, /*compress=*/true, std::nullopt);
//   std::expected<Versioned, IoFailure> v = open_blob<core::Expression>(*blob);
//   Result<core::Expression> copy = decode<core::Expression>(*v, expr.env());
#pragma once

#include <cstdint>
#include <optional>

#include "zelkmodel/core/arc_env.hpp"
#include "zelkmodel/core/expression.hpp"
#include "zelkmodel/error/result.hpp"
#include "zelkmodel/serializer/encode.hpp"

namespace zelkmodel::serializer {

/// The blob of `expr`: the version-0 expression message in a version-0 envelope,
/// zstd-compressed at `level` (absent: kDefaultCompressionLevel) when `compress`. Reads the
/// environment's variable types under its read lock. Fails with `VariableNotExisting` when
/// `expr` still stores a variable removed from its environment (the text names the id),
/// writing nothing; otherwise only with `Compression`, or with `Interrupted` when the
/// cancellation check stops it (core/cancel.hpp).
/// PERFORMANCE: the dense lists of the message take 1 byte (`active`) plus 8 bytes
/// (`linear`) per id up to the largest id the expression holds.
[[nodiscard]] Result<Bytes> encode(const core::Expression& expr, bool compress,
                                   std::optional<std::int32_t> level);

/// Version 1 is read with the version-1 reader; version 0 and data without a version with
/// the version-0 reader. The expression is built over `env`, which is released on failure.
/// Fails with `Decoding` for a malformed message, for rows or terms that run past their
/// lists, for a higher-order term of no ids, and for an id `env` does not hold (so an
/// expression holding an id of a removed variable does not read back into its environment);
/// the ids are checked under `env`'s read lock. Fails with `Interrupted` when the
/// cancellation check stops it.
template <>
struct Decodable<core::Expression> {
  [[nodiscard]] static Result<core::Expression> decode(const Versioned& blob, core::ArcEnv env);
  /// Whether this reader refuses every payload of `version` that begins with `prefix`,
  /// reading within `options` (`refuses_prefix`, which reports to `watch`).
  [[nodiscard]] static bool refuses(ByteView prefix, std::optional<Version> version,
                                    const DecodeOptions& options, EndWatch* watch = nullptr);
};

}  // namespace zelkmodel::serializer
