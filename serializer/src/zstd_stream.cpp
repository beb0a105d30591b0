#include <zstd.h>

#include <algorithm>
#include <cstring>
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

// A block header's fields.
struct BlockHeader {
  bool last;
  std::uint32_t type;  // 0 raw, 1 RLE
  std::size_t size;
};

BlockHeader block_header_at(const std::uint8_t* p) {
  const std::uint32_t h = p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
  return {(h & 1) != 0, (h >> 1) & 3, h >> 3};
}

// The most blocks of an own frame read without zstd (128 GiB of zeros): the frame is checked
// whole before its first byte is given, so that the check stays short.
constexpr std::size_t kMostOwnBlocks = std::size_t{1} << 20;

// Whether the frame at `at` is one of ours, whole and sound: its header, then raw and RLE
// blocks of at most a block each up to a last one, all within `frames`. zstd reads such a
// frame as its blocks say; any other frame is left to zstd, whose errors stay its own.
bool own_frame_at(ByteView frames, std::size_t at) {
  const std::size_t n = frames.size();
  if (n - at < sizeof kOwnFrameHeader ||
      std::memcmp(frames.data() + at, kOwnFrameHeader, sizeof kOwnFrameHeader) != 0) {
    return false;
  }
  std::size_t p = at + sizeof kOwnFrameHeader;
  for (std::size_t blocks = 0; blocks < kMostOwnBlocks; ++blocks) {
    if (n - p < 3) return false;
    const BlockHeader b = block_header_at(frames.data() + p);
    p += 3;
    const std::size_t content = b.type == 0 ? b.size : 1;
    if (b.type > 1 || b.size > kMaxBlock || n - p < content) return false;
    p += content;
    if (b.last) return true;
  }
  return false;
}

}  // namespace

void ZstdSource::FreeContext::operator()(ZSTD_DCtx_s* context) const noexcept {
  ZSTD_freeDCtx(context);
}

ZstdSource::ZstdSource(ByteView frames) : frames_(frames), context_(ZSTD_createDCtx()) {
  if (!context_) throw std::bad_alloc();
}

bool ZstdSource::give_own(Bytes& out, std::size_t size) {
  OwnFrame& f = *own_;
  while (out.size() < size) {
    if (f.left == 0) {
      if (f.last) break;
      const BlockHeader b = block_header_at(frames_.data() + f.next);
      f.next += 3;
      f.rle = b.type == 1;
      f.last = b.last;
      f.left = b.size;
      if (f.rle) {
        f.byte = frames_[f.next];
        f.next += 1;
      } else {
        f.raw_at = f.next;
        f.next += b.size;
      }
      continue;
    }
    const std::size_t k = std::min(f.left, size - out.size());
    if (f.rle) {
      out.insert(out.end(), k, f.byte);
    } else {
      out.insert(out.end(), frames_.data() + f.raw_at, frames_.data() + f.raw_at + k);
      f.raw_at += k;
    }
    f.left -= k;
  }
  if (f.left != 0 || !f.last) return true;
  consumed_ = f.next;
  own_.reset();
  return false;
}

std::expected<bool, IoFailure> ZstdSource::fill(Bytes& out, std::size_t size) {
  if (frames_.empty()) return std::unexpected(IoFailure{"incomplete frame"});
  if (ended_) return true;
  if (out.size() >= size) return false;
  if (out.capacity() == 0) out.reserve(first_output_size(frames_));
  for (;;) {
    if (at_frame_start_ && !own_ && own_frame_at(frames_, consumed_)) {
      own_.emplace();
      own_->next = consumed_ + sizeof kOwnFrameHeader;
    }
    if (own_) {
      if (!give_own(out, size) && consumed_ == frames_.size()) return ended_ = true;
      if (out.size() == size) return false;
      continue;
    }
    if (!scratch_) scratch_ = std::make_unique_for_overwrite<std::uint8_t[]>(kScratch);
    ZSTD_inBuffer in{frames_.data(), frames_.size(), consumed_};
    ZSTD_outBuffer o{scratch_.get(), std::min(kScratch, size - out.size()), 0};
    // 0 means a frame ended and was flushed whole; more input then starts the next frame.
    const std::size_t hint = ZSTD_decompressStream(context_.get(), &o, &in);
    out.insert(out.end(), scratch_.get(), scratch_.get() + o.pos);
    consumed_ = in.pos;
    if (ZSTD_isError(hint)) return std::unexpected(IoFailure{ZSTD_getErrorName(hint)});
    at_frame_start_ = hint == 0;
    if (in.pos == in.size) {
      if (hint == 0) return ended_ = true;
      // Output room left over means zstd wants input that is not there.
      if (o.pos < o.size) return std::unexpected(IoFailure{"incomplete frame"});
    }
    if (out.size() == size) return false;
  }
}

}  // namespace zelkmodel::serializer::internal
