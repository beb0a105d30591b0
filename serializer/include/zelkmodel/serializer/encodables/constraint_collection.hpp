// constraint_collection.hpp: constraint collections to blobs and back. A collection is
// rebuilt inside an environment the caller supplies; the blob carries ids only.
//
// Example:
//   Result<Bytes> blob = encode(model.constraints, /*compress=*/true, std::nullopt);
//   std::expected<Versioned, IoFailure> v = open_blob<core::ConstraintCollection>(*blob);
//   Result<core::ConstraintCollection> copy =
//       decode<core::ConstraintCollection>(*v, model.env());
#pragma once

#include <cstdint>
#include <optional>

#include "zelkmodel/core/arc_env.hpp"
#include "zelkmodel/core/constraint_collection.hpp"
#include "zelkmodel/error/result.hpp"
#include "zelkmodel/serializer/encode.hpp"

namespace zelkmodel::serializer {

/// The blob of `collection`: the constraint collection message in a version-0 envelope,
/// zstd-compressed at `level` (absent: kDefaultCompressionLevel) when `compress`. Each
/// constraint is written under its key in the collection (normally the name it stores). Reads
/// the left-hand sides' variable types under their environment's read lock. Fails with
/// `VariableNotExisting` when a left-hand side still stores a variable removed from its
/// environment (the text names the id and the constraint), writing nothing; otherwise only
/// with `Compression`, or with `Interrupted` when the cancellation check stops it
/// (core/cancel.hpp).
[[nodiscard]] Result<Bytes> encode(const core::ConstraintCollection& collection, bool compress,
                                   std::optional<std::int32_t> level);

/// The one reader, whatever the version. The left-hand sides are built over `env`. Fails
/// with `Decoding` for a malformed message and with the errors of the expression reader
/// (an id `env` does not hold among them), with `ConstraintNameInvalid` for a name the
/// constraint name rule refuses, and with `Interrupted` when the cancellation check stops
/// it. Lists of unequal length give as many constraints as the
/// shortest; a repeated name keeps its first place and the later content.
/// NOTE: a comparator code of 3 or more is the internal fault "undefined comparator '{}'",
/// not a decoding error.
/// PERFORMANCE: as for models (encodables/model.hpp), a compressed blob opened with
/// `open_blob` is read one left-hand side at a time.
template <>
struct Decodable<core::ConstraintCollection> {
  [[nodiscard]] static Result<core::ConstraintCollection> decode(const Versioned& blob,
                                                                 core::ArcEnv env);
  /// Whether this reader refuses every payload of `version` that begins with `prefix`,
  /// reading within `options` (`refuses_prefix`, which reports to `watch`).
  [[nodiscard]] static bool refuses(ByteView prefix, std::optional<Version> version,
                                    const DecodeOptions& options, EndWatch* watch = nullptr);
};

}  // namespace zelkmodel::serializer
