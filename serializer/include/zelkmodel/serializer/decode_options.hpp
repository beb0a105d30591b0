// decode_options.hpp: the limits a blob is decoded within, made and checked in one place
// (`DecodeOptions::create`) and carried from the entry point (`open_blob`,
// `Versioned::from_bytes`) with the blob to every reader that needs one. One limit is zstd's
// own and not among them: a frame may declare a window of at most 128 MiB (zstd's default,
// ZSTD_WINDOWLOG_LIMIT_DEFAULT, which the decoder keeps), else decompression fails with zstd's
// "Frame requires too much memory for decoding"; zstd holds up to that window while the
// payload inflates, no more of it than the bytes made.
//
// Example:
//   DecodeSettings settings;
//   settings.schedule.first = 1 << 20;
//   Result<DecodeOptions> options = DecodeOptions::create(settings);
//   std::expected<Versioned, IoFailure> v = open_blob<core::Model>(blob, *options);
//   Result<core::Model> model = decode<core::Model>(*v);  // within the same options
#pragma once

#include <cstddef>
#include <cstdint>

#include "zelkmodel/error/result.hpp"

namespace zelkmodel::serializer {

/// When a compressed payload being inflated is shown to its reader (see wire_pruner.hpp).
/// It trades time (each look re-reads what is held) against memory (what the next look
/// would take out is held until it comes); where the looks fall changes no outcome. A
/// schedule reaches the decoder only through `DecodeOptions::create`, which refuses one that
/// could stop making bytes (and a window of 0).
struct LookSchedule {
  /// Bytes made before the first look.
  std::size_t first = std::size_t{64} << 10;
  /// The most that the bytes made in all count for in the gap to the next look, which comes
  /// once max(`first`, the bytes held, min(the bytes made in all, `window`)) more bytes have
  /// been made: as many as are held, so that the looks re-read the payload about once in all,
  /// or, where looks have taken bytes out, as many as were made in all, up to `window`. The
  /// gap itself grows past `window` with the bytes held.
  std::size_t window = std::size_t{16} << 20;
};

/// The ids below an environment's next id that its message leaves unlisted (neither a
/// variable nor, in version 0, a ghost: an id skipped between two variables, which the writer
/// lists) cost later work that walks the ids from 0 to the next one (encoding, dense lists
/// by id), so the message must pay for them: at most `base` of them, plus `per_byte` for each
/// byte of the message's known fields (fields it does not know pay for nothing: a compressed
/// blob may have had them cut). Every version-0 message the writer makes meets the defaults,
/// since its ghosts list every gap; so does the version-1 form of every environment whose
/// removed ids number at most about a million plus 16 per byte of what remains: at about 10
/// bytes a variable, 160 removed for each one kept (a pass that replaces every variable
/// removes one per variable each time).
struct UnlistedIds {
  std::uint64_t base = std::uint64_t{1} << 20;
  std::uint64_t per_byte = 16;
};

/// What `DecodeOptions::create` checks and keeps; each default is the decoder's.
struct DecodeSettings {
  LookSchedule schedule;
  /// The least content of a nested expression worth parsing aside while its payload
  /// inflates: an outcome costs a few hundred bytes of its own, so many small expressions
  /// stay cheaper as bytes.
  std::size_t stash_from = 1024;
  /// How deep a reader goes below the message it starts at (a reader of a message carried as
  /// bytes starts again): a message it reads, or a field it passes over, that lies inside
  /// `depth` or more messages and groups fails "recursion limit reached" (with 0, every field
  /// passed over does).
  std::uint32_t depth = 100;
  UnlistedIds unlisted_ids;
};

/// The options of one decoding, valid by construction. A blob keeps those it was read with
/// (`Versioned::options`), so that the looks at its payload while it inflates and the
/// reading of the payload after judge it alike.
class DecodeOptions {
 public:
  /// The most `DecodeSettings::depth`: each level can take a frame of the reader's stack.
  static constexpr std::uint32_t kMostDepth = 1000;
  /// The units of the cancellation poll (core/cancel.hpp) a look's own work counts as,
  /// whatever it reads: many looks at a few bytes each still stop when asked.
  static constexpr std::uint64_t kLookUnits = 16;

  /// The defaults of `DecodeSettings`.
  DecodeOptions() noexcept = default;

  /// Options of `settings`. Fails with `Decoding` for a schedule with a `first` or a
  /// `window` of 0 (with a `first` of 0, the first look would come before any byte is made
  /// and ask the next for none, so that inflating would never end; a window of no bytes is
  /// refused alike) and for a `depth` above `kMostDepth`.
  [[nodiscard]] static Result<DecodeOptions> create(const DecodeSettings& settings);

  /// The nesting depth a reader of a message starts with.
  [[nodiscard]] std::uint32_t depth() const noexcept { return settings_.depth; }
  /// When looks fall.
  [[nodiscard]] const LookSchedule& schedule() const noexcept { return settings_.schedule; }
  /// The least content of a nested expression parsed aside.
  [[nodiscard]] std::size_t stash_from() const noexcept { return settings_.stash_from; }
  /// The ids an environment message may leave unlisted.
  [[nodiscard]] const UnlistedIds& unlisted_ids() const noexcept { return settings_.unlisted_ids; }

 private:
  explicit DecodeOptions(const DecodeSettings& settings) noexcept : settings_(settings) {}

  DecodeSettings settings_;
};

}  // namespace zelkmodel::serializer
