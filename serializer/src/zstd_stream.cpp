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
  std::size_t produced = out.size();
  if (produced >= size) return false;
  if (out.capacity() == 0) out.reserve(first_output_size(frames_));
  out.resize(size);
  ZSTD_inBuffer in{frames_.data(), frames_.size(), consumed_};
  for (;;) {
    ZSTD_outBuffer o{out.data() + produced, size - produced, 0};
    // 0 means a frame ended and was flushed whole; more input then starts the next frame.
    const std::size_t hint = ZSTD_decompressStream(context_.get(), &o, &in);
    produced += o.pos;
    consumed_ = in.pos;
    if (ZSTD_isError(hint)) {
      out.resize(produced);
      return std::unexpected(IoFailure{ZSTD_getErrorName(hint)});
    }
    if (in.pos == in.size) {
      if (hint == 0) {
        out.resize(produced);
        return true;
      }
      // Output room left over means zstd wants input that is not there.
      if (o.pos < o.size) {
        out.resize(produced);
        return std::unexpected(IoFailure{"incomplete frame"});
      }
    }
    if (produced == size) return false;
  }
}

}  // namespace zelkmodel::serializer::internal
