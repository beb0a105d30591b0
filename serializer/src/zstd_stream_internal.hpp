// zstd_stream_internal.hpp: zstd's streaming compressor over a whole buffer, and its streaming
// decompressor a piece at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>

#include "zelkmodel/error/result.hpp"
#include "zelkmodel/serializer/io_failure.hpp"
#include "zelkmodel/serializer/wire_format.hpp"

struct ZSTD_DCtx_s;

namespace zelkmodel::serializer::internal {

/// One frame holding `payload`, made with the level as the only parameter set. Fails with
/// `Compression` carrying zstd's error name.
[[nodiscard]] Result<Bytes> zstd_compress(ByteView payload, std::int32_t level);

/// The contents of concatenated zstd frames, made a piece at a time so that a reader can look
/// at the first bytes before the rest exists.
class ZstdSource {
 public:
  /// A source over `frames`, which must outlive it. Throws bad_alloc when zstd cannot make
  /// its context.
  explicit ZstdSource(ByteView frames);

  /// Decompresses onto the end of `out` until it holds `size` bytes or the frames end; true
  /// once they have ended. Each finished frame followed by more input starts a new frame.
  /// Fails with "incomplete frame" when the input ends inside a frame (an empty input
  /// included), or with zstd's error name; `out` then holds what was made before.
  [[nodiscard]] std::expected<bool, IoFailure> fill(Bytes& out, std::size_t size);

 private:
  struct FreeContext {
    void operator()(ZSTD_DCtx_s* context) const noexcept;
  };

  // zstd's output goes through a piece that stays in cache before it is appended: resizing
  // the output for zstd to write into would first fill it with zeros, a pass over memory
  // that a payload of long runs of zeros mostly consists of.
  static constexpr std::size_t kScratch = std::size_t{128} << 10;

  ByteView frames_;
  std::size_t consumed_ = 0;
  std::unique_ptr<std::uint8_t[]> scratch_;
  std::unique_ptr<ZSTD_DCtx_s, FreeContext> context_;
};

}  // namespace zelkmodel::serializer::internal
