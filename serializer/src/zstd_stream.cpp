#include <zstd.h>

#include <algorithm>
#include <memory>
#include <new>

#include "zstd_stream_internal.hpp"

namespace zelkmodel::serializer::internal {
namespace {

// The room to reserve for a whole payload. The frame's declared size is untrusted, so it is
// only believed up to a multiple of the input; the buffer grows from there as needed.
std::size_t first_output_size(ByteView frames) {
  const unsigned long long declared = ZSTD_getFrameContentSize(frames.data(), frames.size());
  const std::size_t cap = 16 * frames.size() + 4096;
  if (declared == ZSTD_CONTENTSIZE_UNKNOWN || declared == ZSTD_CONTENTSIZE_ERROR) {
    return std::min<std::size_t>(cap, ZSTD_DStreamOutSize());
  }
  return std::max<std::size_t>(1, std::min<unsigned long long>(declared, cap));
}

}  // namespace

void ZstdSource::FreeContext::operator()(ZSTD_DCtx_s* context) const noexcept {
  ZSTD_freeDCtx(context);
}

ZstdSource::ZstdSource(ByteView frames) : frames_(frames), context_(ZSTD_createDCtx()) {
  if (!context_) throw std::bad_alloc();
}

std::expected<bool, IoFailure> ZstdSource::fill(Bytes& out, std::size_t size) {
  if (frames_.empty()) return std::unexpected(IoFailure{"incomplete frame"});
  if (out.size() >= size) return false;
  if (out.capacity() == 0) out.reserve(first_output_size(frames_));
  if (!scratch_) scratch_ = std::make_unique_for_overwrite<std::uint8_t[]>(kScratch);
  ZSTD_inBuffer in{frames_.data(), frames_.size(), consumed_};
  for (;;) {
    ZSTD_outBuffer o{scratch_.get(), std::min(kScratch, size - out.size()), 0};
    // 0 means a frame ended and was flushed whole; more input then starts the next frame.
    const std::size_t hint = ZSTD_decompressStream(context_.get(), &o, &in);
    out.insert(out.end(), scratch_.get(), scratch_.get() + o.pos);
    consumed_ = in.pos;
    if (ZSTD_isError(hint)) return std::unexpected(IoFailure{ZSTD_getErrorName(hint)});
    if (in.pos == in.size) {
      if (hint == 0) return true;
      // Output room left over means zstd wants input that is not there.
      if (o.pos < o.size) return std::unexpected(IoFailure{"incomplete frame"});
    }
    if (out.size() == size) return false;
  }
}

}  // namespace zelkmodel::serializer::internal
