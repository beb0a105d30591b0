// compress.hpp: the middle layer of every blob, which says whether its payload is
// zstd-compressed, and the compression step that builds it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "zelkmodel/error/result.hpp"
#include "zelkmodel/serializer/wire_format.hpp"
#include "zelkmodel/serializer/wire_reader.hpp"

namespace zelkmodel::serializer {

/// The zstd level used when the caller gives none.
inline constexpr std::int32_t kDefaultCompressionLevel = 3;

/// The message `SerCompressed`: field 1 `compressed` (bool), field 2 `data` (bytes: the
/// payload, or zstd frames holding it). Defaults (false, empty) are not written.
struct SerCompressed {
  bool compressed = false;
  /// Borrowed: the payload or frames being written, or a view into the bytes parsed.
  ByteView data;

  template <class Sink>
  void write_fields(Sink& sink) const {
    sink.bool_field(1, compressed);
    sink.bytes_field(2, data);
  }
  /// The message's bytes, in one buffer of the exact size.
  [[nodiscard]] Bytes encode_to_bytes() const;
  /// Parses `bytes` (any non-zero varint in field 1 is true; other fields are skipped).
  /// `data` views into `bytes`.
  [[nodiscard]] static std::expected<SerCompressed, WireError> decode_from_bytes(ByteView bytes);
};

/// The encoded `SerCompressed` of `payload`: the payload as it is when `enabled` is false,
/// else one zstd frame made by zstd's streaming compressor at `level` (absent:
/// kDefaultCompressionLevel), which is passed to zstd unchanged, so zstd's own rules apply to
/// 0, negative levels and levels above its maximum. Fails with `Compression` carrying zstd's
/// error name.
[[nodiscard]] Result<Bytes> compress(Bytes payload, bool enabled,
                                     std::optional<std::int32_t> level);

}  // namespace zelkmodel::serializer
