// compress.hpp: the middle layer of every blob, which says whether its payload is
// zstd-compressed, and the compression step that builds it, whole or fed in pieces.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

#include "zelkmodel/error/result.hpp"
#include "zelkmodel/serializer/decode_options.hpp"
#include "zelkmodel/serializer/wire_format.hpp"
#include "zelkmodel/serializer/wire_reader.hpp"
#include "zelkmodel/serializer/wire_writer.hpp"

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
  /// Parses `bytes` within `options` (any non-zero varint in field 1 is true; other fields
  /// are skipped). `data` views into `bytes`.
  [[nodiscard]] static std::expected<SerCompressed, WireError> decode_from_bytes(
      ByteView bytes, const DecodeOptions& options);
};

/// zstd frames made from a payload fed in pieces, as a `WireDrain`, holding no more than
/// 4 MiB of it at a time. Bytes go through zstd's streaming compressor at the level given,
/// which is passed to zstd unchanged (zstd's own rules apply to 0, negative levels and
/// levels above its maximum). A payload without a long run of zeros makes one zstd frame,
/// which declares the payload's size, and one of at most 4 MiB the frame zstd makes of it in
/// a single call. A long run of zeros (16 KiB and more) ends the current zstd frame and
/// starts a frame of our own, where runs of zeros are RLE blocks (4 bytes per 128 KiB, no
/// work per byte) and the short pieces between them raw blocks, until the pieces grow dense
/// again (4 KiB past the last long run) and go back to a new zstd frame. Any zstd reader
/// reads the frames one after the other as the payload.
class ZstdFrames final : public WireDrain {
 public:
  /// A compressor at `level` for a payload of `size` bytes, no run of zeros given by one
  /// `zeros` longer than `longest_zero_run`: when that bound is short, the payload goes into
  /// one frame that declares `size` (then the bytes given must add up to it, else `finish`
  /// fails). The staging buffer takes `size` bytes, 4 MiB at most. Throws bad_alloc when
  /// zstd cannot make its context.
  ZstdFrames(std::int32_t level, std::uint64_t size, std::uint64_t longest_zero_run);
  ZstdFrames(const ZstdFrames&) = delete;
  ZstdFrames& operator=(const ZstdFrames&) = delete;
  ~ZstdFrames();

  void write(ByteView bytes) override;
  void zeros(std::uint64_t n) override;
  /// The frames of everything given (at least one frame, even for an empty payload), which
  /// live as long as this object, or `Compression` carrying zstd's error name when zstd
  /// failed on the way. Nothing may be given after.
  [[nodiscard]] Result<ByteView> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// The encoded `SerCompressed` of `payload`: the payload as it is when `enabled` is false,
/// else the `ZstdFrames` of the payload given whole, at `level` (absent:
/// kDefaultCompressionLevel). Fails with `Compression` carrying zstd's error name.
[[nodiscard]] Result<Bytes> compress(Bytes payload, bool enabled,
                                     std::optional<std::int32_t> level);

}  // namespace zelkmodel::serializer
