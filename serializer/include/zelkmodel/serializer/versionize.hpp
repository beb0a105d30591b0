// versionize.hpp: the outer layer of every blob, which carries the payload's version, and
// `Versioned`, what a blob is read into.
//
// Reading a blob: `Versioned::from_bytes`, which takes the options of the whole decoding
// (decode_options.hpp), then `decompress`, then `decode<T>` (encode.hpp); `open_blob<T>` runs
// the first two with T's reader watching the payload as it is made.
// Reading is lenient: input that is no `SerVersioned` message is bare data without a
// version, and data that is no `SerCompressed` message is the bare payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <utility>

#include "zelkmodel/serializer/decode_options.hpp"
#include "zelkmodel/serializer/io_failure.hpp"
#include "zelkmodel/serializer/wire_format.hpp"
#include "zelkmodel/serializer/wire_reader.hpp"

namespace zelkmodel::serializer {

/// The version of a payload message.
enum class Version : std::uint8_t { V0 = 0, V1 = 1 };

/// The version numbered `number`. Any number but 0 and 1 is an internal fault
/// "unkown version" (callers rely on that fault; it is not a decoding error).
[[nodiscard]] Version version_from(std::uint32_t number);

/// The message `SerVersioned`: field 1 `version` (uint32), field 2 `data` (bytes: the
/// encoded `SerCompressed`). Defaults (0, empty) are not written.
struct SerVersioned {
  std::uint32_t version = 0;
  /// Borrowed: the bytes being written, or a view into the bytes parsed.
  ByteView data;

  template <class Sink>
  void write_fields(Sink& sink) const {
    sink.uint32_field(1, version);
    sink.bytes_field(2, data);
  }
  /// The message's bytes, in one buffer of the exact size.
  [[nodiscard]] Bytes encode_to_bytes() const;
  /// Parses `bytes` within `options` (a version wider than 32 bits keeps its low 32 bits;
  /// other fields are skipped). `data` views into `bytes`.
  [[nodiscard]] static std::expected<SerVersioned, WireError> decode_from_bytes(
      ByteView bytes, const DecodeOptions& options);
};

/// Whether the reader of payloads of `version` refuses every payload that begins with
/// `prefix`, whatever follows it, reading within `options` (see `Decodable<T>::refuses`,
/// encode.hpp); what its parse met at the end of `prefix` goes to `watch` when given.
using PrefixCheck = bool (*)(ByteView prefix, std::optional<Version> version,
                             const DecodeOptions& options, EndWatch* watch);

/// A blob being read: its data and, when the input was an envelope, the version.
struct Versioned {
  /// After `from_bytes` the encoded `SerCompressed` (or the whole input when it was no
  /// envelope); after `decompress` the payload message.
  Bytes data;
  /// Absent when the input did not parse as `SerVersioned`.
  std::optional<Version> version;
  /// After `decompress`: the nested messages parsed aside while the payload inflated, which
  /// the reader takes in place of their bytes (see `Stash`); null when there are none.
  std::shared_ptr<const Stash> stash;
  /// What every step of its reading is held to: those given to `from_bytes`.
  DecodeOptions options;

  /// Where the reader of the data finds what was parsed aside.
  [[nodiscard]] StashView stashed() const noexcept { return {stash.get(), data.data()}; }

  /// Reads the outer layer within `options`, which the blob keeps; never fails. Input that
  /// does not parse as `SerVersioned` is kept whole, without a version. A parsed version of 2
  /// or more is an internal fault.
  [[nodiscard]] static Versioned from_bytes(ByteView input,
                                            const DecodeOptions& options = DecodeOptions());

  /// Reads the middle layer: data that does not parse as `SerCompressed` is kept as the
  /// payload; an uncompressed layer gives its field 2; a compressed one is decompressed
  /// frame after frame until its end, the outputs concatenated. Fails with "incomplete
  /// frame" when the input ends inside a frame (an empty input included), with zstd's
  /// error name, or as `interrupted` when the cancellation check stops it (core/cancel.hpp).
  ///
  /// With `refuses`, the payload is streamed as wire_pruner.hpp explains, its looks falling as
  /// the schedule of `options` says: what the reader can do without leaves the payload as it
  /// is made, whole nested expressions are parsed aside into `stash`, and the data then reads,
  /// for that reader, as the whole payload would. Once a look refuses the bytes held,
  /// decompression stops and the data holds them; frames damaged beyond that point go
  /// unnoticed. A payload refused in its first r bytes held is then held to fewer than
  /// r + max(r, `first`) bytes, or r + max(r, `first`, `window`) once looks have taken bytes
  /// out, however long it is.
  [[nodiscard]] std::expected<Versioned, IoFailure> decompress(PrefixCheck refuses = nullptr) &&;

  /// This `Versioned` with `data` in place of its data; the version, the stash and the
  /// options stay.
  [[nodiscard]] Versioned finalize(Bytes data) && {
    return Versioned{std::move(data), version, std::move(stash), options};
  }
};

}  // namespace zelkmodel::serializer
