#include "zstd_stream_internal.hpp"

#include <zstd.h>

#include <algorithm>
#include <memory>
#include <new>

namespace zelkmodel::serializer::internal {
namespace {

struct FreeCCtx {
  void operator()(ZSTD_CCtx* c) const noexcept { ZSTD_freeCCtx(c); }
};
struct FreeDCtx {
  void operator()(ZSTD_DCtx* d) const noexcept { ZSTD_freeDCtx(d); }
};

ZelkModelError compression_error(std::size_t code) {
  return ZelkModelError(ErrorKind::Compression, ZSTD_getErrorName(code));
}

// A first output size for decompression. The frame's declared size is untrusted, so it
// is only believed up to a multiple of the input; the buffer grows from there as needed.
std::size_t first_output_size(ByteView frames) {
  const unsigned long long declared = ZSTD_getFrameContentSize(frames.data(), frames.size());
  const std::size_t cap = 16 * frames.size() + 4096;
  if (declared == ZSTD_CONTENTSIZE_UNKNOWN || declared == ZSTD_CONTENTSIZE_ERROR) {
    return std::min<std::size_t>(cap, ZSTD_DStreamOutSize());
  }
  return std::max<std::size_t>(1, std::min<unsigned long long>(declared, cap));
}

}  // namespace

Result<Bytes> zstd_compress(ByteView payload, std::int32_t level) {
  const std::unique_ptr<ZSTD_CCtx, FreeCCtx> cctx(ZSTD_createCCtx());
  if (!cctx) throw std::bad_alloc();
  const std::size_t set = ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, level);
  if (ZSTD_isError(set)) return std::unexpected(compression_error(set));

  Bytes out(ZSTD_compressBound(payload.size()));
  ZSTD_inBuffer in{payload.data(), payload.size(), 0};
  std::size_t produced = 0;
  for (;;) {
    if (produced == out.size()) out.resize(2 * out.size());
    ZSTD_outBuffer o{out.data() + produced, out.size() - produced, 0};
    const std::size_t left = ZSTD_compressStream2(cctx.get(), &o, &in, ZSTD_e_end);
    produced += o.pos;
    if (ZSTD_isError(left)) return std::unexpected(compression_error(left));
    if (left == 0) break;
  }
  out.resize(produced);
  return out;
}

std::expected<Bytes, IoFailure> zstd_decompress(ByteView frames) {
  if (frames.empty()) return std::unexpected(IoFailure{"incomplete frame"});
  const std::unique_ptr<ZSTD_DCtx, FreeDCtx> dctx(ZSTD_createDCtx());
  if (!dctx) throw std::bad_alloc();

  Bytes out(first_output_size(frames));
  ZSTD_inBuffer in{frames.data(), frames.size(), 0};
  std::size_t produced = 0;
  for (;;) {
    if (produced == out.size()) out.resize(2 * out.size());
    ZSTD_outBuffer o{out.data() + produced, out.size() - produced, 0};
    // 0 means a frame ended and was flushed whole; more input then starts the next frame.
    const std::size_t hint = ZSTD_decompressStream(dctx.get(), &o, &in);
    produced += o.pos;
    if (ZSTD_isError(hint)) return std::unexpected(IoFailure{ZSTD_getErrorName(hint)});
    if (in.pos == in.size) {
      if (hint == 0) break;
      // Output room left over means zstd wants input that is not there.
      if (o.pos < o.size) return std::unexpected(IoFailure{"incomplete frame"});
    }
  }
  out.resize(produced);
  return out;
}

}  // namespace zelkmodel::serializer::internal
