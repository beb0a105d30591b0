// versionize.hpp: the outer layer of every blob, which carries the payload's version, and
// `Versioned`, what a blob is read into.
//
// Reading a blob: `Versioned::from_bytes`, then `decompress`, then `decode<T>` (encode.hpp);
// `open_blob<T>` runs the first two with T's reader watching the payload as it is made.
// Reading is lenient: input that is no `SerVersioned` message is bare data without a
// version, and data that is no `SerCompressed` message is the bare payload.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <utility>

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
  /// Parses `bytes` (a version wider than 32 bits keeps its low 32 bits; other fields are
  /// skipped). `data` views into `bytes`.
  [[nodiscard]] static std::expected<SerVersioned, WireError> decode_from_bytes(ByteView bytes);
};

/// Whether the reader of payloads of `version` refuses every payload that begins with
/// `prefix`, whatever follows it (see `Decodable<T>::refuses`, encode.hpp); what its parse
/// met at the end of `prefix` goes to `watch` when given.
using PrefixCheck = bool (*)(ByteView prefix, std::optional<Version> version, EndWatch* watch);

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

  /// Where the reader of the data finds what was parsed aside.
  [[nodiscard]] StashView stashed() const noexcept { return {stash.get(), data.data()}; }

  /// Reads the outer layer; never fails. Input that does not parse as `SerVersioned` is
  /// kept whole, without a version. A parsed version of 2 or more is an internal fault.
  [[nodiscard]] static Versioned from_bytes(ByteView input);

  /// Reads the middle layer: data that does not parse as `SerCompressed` is kept as the
  /// payload; an uncompressed layer gives its field 2; a compressed one is decompressed
  /// frame after frame until its end, the outputs concatenated. Fails with "incomplete
  /// frame" when the input ends inside a frame (an empty input included), with zstd's
  /// error name, or as `interrupted` when the cancellation check stops it (core/cancel.hpp).
  ///
  /// With `refuses`, the payload made so far is shown to it after its first 64 KiB and each
  /// time the bytes made double (then at least every 16 MiB made, and never before as many
  /// new bytes as the data holds); once it is refused, decompression stops and the data holds the
  /// bytes made so far, in which the reader meets the failure the whole payload would give it. So a
  /// payload refused early is never held whole (at most twice the bytes it was refused in),
  /// and frames damaged beyond that point go unnoticed. What the reader's check finds it can
  /// do without (`Pruner`: unknown fields and groups at any depth, a field running on past
  /// the bytes made, the rest of a nested message that fails before it) leaves the data, the
  /// bytes past the end going by unkept, and the data reads as the whole payload would:
  /// unknown fields cost time, not memory. So do the whole nested messages that the reader
  /// parses aside (`stash`), which it is given in place of their bytes: a payload of many
  /// such messages is held one message at a time, with up to 16 MiB made since the last
  /// look.
  [[nodiscard]] std::expected<Versioned, IoFailure> decompress(PrefixCheck refuses = nullptr) &&;

  /// This `Versioned` with `data` in place of its data; the version and the stash stay.
  [[nodiscard]] Versioned finalize(Bytes data) && {
    return Versioned{std::move(data), version, std::move(stash)};
  }
};

}  // namespace zelkmodel::serializer
