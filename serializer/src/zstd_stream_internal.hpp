// zstd_stream_internal.hpp: zstd's streaming compressor over a whole buffer, and its streaming
// decompressor a piece at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

#include "zelkmodel/error/result.hpp"
#include "zelkmodel/serializer/io_failure.hpp"
#include "zelkmodel/serializer/wire_format.hpp"

struct ZSTD_DCtx_s;

namespace zelkmodel::serializer::internal {

/// zstd's largest block, and the window our own frames declare so that they may use it.
inline constexpr std::size_t kMaxBlock = std::size_t{1} << 17;
/// The start of our own frames (`ZstdFrames`): the magic number, a descriptor with no content
/// size, checksum or dictionary, and a window of 2^(10 + 7) bytes. Their blocks are raw or RLE.
inline constexpr std::uint8_t kOwnFrameHeader[] = {0x28, 0xB5, 0x2F, 0xFD, 0x00, 0x38};

/// One frame holding `payload`, made with the level as the only parameter set. Fails with
/// `Compression` carrying zstd's error name.
[[nodiscard]] Result<Bytes> zstd_compress(ByteView payload, std::int32_t level);

/// Where the reading of one of our own frames stands: its next block header, and the block
/// being given.
struct OwnFrame {
  std::size_t next = 0;
  std::size_t left = 0;    // bytes of the current block not given yet
  std::size_t raw_at = 0;  // a raw block's next byte
  bool rle = false;
  std::uint8_t byte = 0;  // an RLE block's
  bool last = false;
};

/// The contents of concatenated zstd frames, made a piece at a time so that a reader can look
/// at the first bytes before the rest exists.
class ZstdSource {
 public:
  /// A source over `frames`, which must outlive it. Throws bad_alloc when zstd cannot make
  /// its context.
  explicit ZstdSource(ByteView frames);

  /// Decompresses onto the end of `out` until it holds `size` bytes or the frames end; true
  /// once they have ended, and from then on without asking zstd again. Each finished frame
  /// followed by more input starts a new frame.
  /// Fails with "incomplete frame" when the input ends inside a frame (an empty input
  /// included), or with zstd's error name; `out` then holds what was made before.
  /// PERFORMANCE: a frame of our own that is whole and sound (header, raw and RLE blocks of
  /// at most a block each, its last block within the input) is read here as its blocks say,
  /// as zstd reads it, an RLE block costing one fill of `out`; any other frame goes to zstd.
  [[nodiscard]] std::expected<bool, IoFailure> fill(Bytes& out, std::size_t size);

 private:
  // Gives the own frame's bytes onto `out` up to `size`; false once the frame has ended.
  bool give_own(Bytes& out, std::size_t size);

  struct FreeContext {
    void operator()(ZSTD_DCtx_s* context) const noexcept;
  };

  // zstd's output goes through a piece that stays in cache before it is appended: resizing
  // the output for zstd to write into would first fill it with zeros, a pass over memory
  // that a payload of long runs of zeros mostly consists of.
  static constexpr std::size_t kScratch = std::size_t{128} << 10;

  ByteView frames_;
  std::size_t consumed_ = 0;
  bool at_frame_start_ = true;  // zstd holds no frame begun
  bool ended_ = false;          // the last frame has been given whole
  std::optional<OwnFrame> own_;
  std::unique_ptr<std::uint8_t[]> scratch_;
  std::unique_ptr<ZSTD_DCtx_s, FreeContext> context_;
};

}  // namespace zelkmodel::serializer::internal
