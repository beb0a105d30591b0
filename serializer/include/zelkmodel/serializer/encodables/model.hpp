// model.hpp: models to blobs and back. A model is rebuilt with a new environment of its own.
//
// Example:
//   Result<Bytes> blob = encode(model, /*compress=*/true, std::nullopt);
//   std::expected<Versioned, IoFailure> v = open_blob<core::Model>(*blob);
//   Result<core::Model> copy = decode<core::Model>(*v);  // same ids, fresh environment id
#pragma once

#include <cstdint>
#include <optional>

#include "zelkmodel/core/model.hpp"
#include "zelkmodel/error/result.hpp"
#include "zelkmodel/serializer/encode.hpp"

namespace zelkmodel::serializer {

/// The blob of `model`: the model message (objective, constraints, environment, name,
/// sense) in a version-0 envelope, zstd-compressed at `level` (absent:
/// kDefaultCompressionLevel) when `compress`. Takes the environment's read lock while
/// writing it. Fails with `VariableNotExisting` when the objective or a constraint still
/// stores a variable removed from the environment (the text names the id and where it is
/// used), since the blob could not be read back; nothing is written then. Fails otherwise
/// only with `Compression`, or with `Interrupted` when the cancellation check stops it
/// (core/cancel.hpp).
/// PERFORMANCE: each expression's dense lists take 9 bytes per id up to its largest id in
/// the payload; compressed, the payload is never held (only the frames are) and its runs of
/// zeros cost no work per byte, so time and memory follow the stored terms.
[[nodiscard]] Result<Bytes> encode(const core::Model& model, bool compress,
                                   std::optional<std::int32_t> level);

/// The one reader, whatever the version. The model gets a new environment holding the
/// stored variables under their stored ids; a missing name reads as the empty name. Fails
/// with `Decoding` for a malformed message, for a sense other than "Minimize", "Min",
/// "Maximize" or "Max" ("Matching variant not found"), and for an objective or constraint
/// using an id the environment does not hold; with the nested readers' errors unchanged;
/// with `Interrupted` when the cancellation check stops it.
/// NOTE: a comparator code of 3 or more is the internal fault "undefined comparator '{}'".
/// PERFORMANCE: a compressed blob opened with `open_blob` is streamed (wire_pruner.hpp): its
/// expressions of 1 KiB or more are parsed once their bytes are all made, their dense lists
/// kept sparsely, so that memory follows the stored terms, not the dense lists' length, bar
/// the expression whose bytes are still being made, which are held whole until its end (an
/// expression whose parse would take more than its bytes stays bytes, as in a plain blob).
/// Time still follows the payload's length: every byte is inflated and read, runs of zeros
/// at memory speed. A plain blob is held whole.
template <>
struct Decodable<core::Model> {
  [[nodiscard]] static Result<core::Model> decode(const Versioned& blob);
  /// Whether this reader refuses every payload of `version` that begins with `prefix`,
  /// reading within `options` (`refuses_prefix`, which reports to `watch`).
  [[nodiscard]] static bool refuses(ByteView prefix, std::optional<Version> version,
                                    const DecodeOptions& options, EndWatch* watch = nullptr);
};

}  // namespace zelkmodel::serializer
