#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "zelkmodel/serializer/compress.hpp"
#include "zstd_stream_internal.hpp"

namespace zelkmodel::serializer {
namespace {

using internal::kMaxBlock;
using internal::kOwnFrameHeader;

// The most bytes held for zstd at once: a payload up to this size goes to zstd in one call,
// as a whole buffer would (its size known, nothing copied again by zstd).
constexpr std::size_t kStage = std::size_t{1} << 22;
// Shorter runs of zeros cost zstd less than ending its frame and starting another.
constexpr std::uint64_t kLongRun = std::uint64_t{1} << 14;
// Raw bytes an own frame takes after its last long run before they count as dense again.
constexpr std::uint64_t kRawLimit = std::uint64_t{1} << 12;
// Runs of zeros shorter than this stay in an own frame's raw bytes: an RLE block costs 4.
constexpr std::uint64_t kShortRun = 8;

enum class BlockType : std::uint32_t { Raw = 0, Rle = 1 };

struct FreeCCtx {
  void operator()(ZSTD_CCtx* c) const noexcept { ZSTD_freeCCtx(c); }
};

// Bytes left uninitialised until written: zeroing a buffer only to overwrite it would touch
// every page twice.
class Buffer {
 public:
  [[nodiscard]] std::uint8_t* data() const noexcept { return data_.get(); }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  // Keeps the first `keep` bytes.
  void grow(std::size_t size, std::size_t keep) {
    std::unique_ptr<std::uint8_t[]> bigger = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    if (keep > 0) std::memcpy(bigger.get(), data_.get(), keep);
    data_ = std::move(bigger);
    size_ = size;
  }

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_ = 0;
};

}  // namespace

struct ZstdFrames::State {
  std::unique_ptr<ZSTD_CCtx, FreeCCtx> cctx;
  std::optional<std::size_t> failure;  // zstd's first error code
  Buffer out;                          // the frames; `produced` bytes of it are made
  std::size_t produced = 0;
  Buffer stage;  // bytes not yet passed on: `staged` of them, for zstd or a raw block
  std::size_t staged = 0;
  bool one_frame = false;        // all goes into one zstd frame, whose size is declared
  bool own_frame = false;        // an own frame is open
  bool zstd_frame_open = false;  // zstd holds part of a frame it has not ended
  std::uint64_t raw_since_long_run = 0;

  void room(std::size_t n) {
    if (out.size() - produced < n) out.grow(std::max(2 * out.size(), produced + n), produced);
  }

  void append(const std::uint8_t* bytes, std::size_t n) {
    room(n);
    std::memcpy(out.data() + produced, bytes, n);
    produced += n;
  }

  void compress(ByteView in, ZSTD_EndDirective op) {
    ZSTD_inBuffer input{in.data(), in.size(), 0};
    // With room for the bound of all its input, zstd compresses straight into the output.
    std::size_t want = ZSTD_compressBound(std::min(in.size(), kStage));
    for (;;) {
      room(want);
      ZSTD_outBuffer o{out.data() + produced, out.size() - produced, 0};
      const std::size_t left = ZSTD_compressStream2(cctx.get(), &o, &input, op);
      produced += o.pos;
      if (ZSTD_isError(left)) {
        failure = left;
        return;
      }
      if (op == ZSTD_e_end ? left == 0 : input.pos == input.size) break;
      want = ZSTD_CStreamOutSize();
    }
    zstd_frame_open = op != ZSTD_e_end;
  }

  void compress_stage(ZSTD_EndDirective op) {
    compress(ByteView(stage.data(), staged), op);
    staged = 0;
  }

  // Bytes for zstd, a stage at a time. A full stage waits for more bytes before it goes, so
  // that the last one goes with the end of the frame.
  void feed(ByteView bytes) {
    if (staged == 0 && bytes.size() > stage.size()) return compress(bytes, ZSTD_e_continue);
    while (!bytes.empty()) {
      if (staged == stage.size()) compress_stage(ZSTD_e_continue);
      const std::size_t n = std::min(bytes.size(), stage.size() - staged);
      std::memcpy(stage.data() + staged, bytes.data(), n);
      staged += n;
      bytes = bytes.subspan(n);
    }
  }
  void feed_zeros(std::uint64_t n) {
    while (n > 0) {
      if (staged == stage.size()) compress_stage(ZSTD_e_continue);
      const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(n, stage.size() - staged));
      std::memset(stage.data() + staged, 0, k);
      staged += k;
      n -= k;
    }
  }

  void end_zstd_frame() {
    if (staged > 0 || zstd_frame_open) compress_stage(ZSTD_e_end);
  }

  void block_header(BlockType type, std::size_t size, bool last) {
    const std::uint32_t header = (last ? 1u : 0u) | (static_cast<std::uint32_t>(type) << 1) |
                                 (static_cast<std::uint32_t>(size) << 3);
    const std::uint8_t bytes[] = {static_cast<std::uint8_t>(header),
                                  static_cast<std::uint8_t>(header >> 8),
                                  static_cast<std::uint8_t>(header >> 16)};
    append(bytes, sizeof bytes);
  }
  void begin_own_frame() {
    append(kOwnFrameHeader, sizeof kOwnFrameHeader);
    own_frame = true;
    raw_since_long_run = 0;
  }
  void raw_block_of_stage() {
    if (staged == 0) return;
    block_header(BlockType::Raw, staged, false);
    append(stage.data(), staged);
    staged = 0;
  }
  void rle_blocks(std::uint64_t n) {
    static constexpr std::uint8_t kZero = 0;
    while (n > 0) {
      const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(n, kMaxBlock));
      block_header(BlockType::Rle, k, false);
      append(&kZero, 1);
      n -= k;
    }
  }
  // The stage stays for zstd.
  void end_own_frame() {
    block_header(BlockType::Raw, 0, true);
    own_frame = false;
  }
  // Whether `n` more raw bytes keep the own frame open: the frame is still near a long run
  // (so the stage, emptied at every run, stays far below a block).
  bool raw_fits(std::uint64_t n) {
    raw_since_long_run += n;
    return raw_since_long_run <= kRawLimit && n <= stage.size() - staged;
  }
};

ZstdFrames::ZstdFrames(std::int32_t level, std::uint64_t size, std::uint64_t longest_zero_run)
    : state_(new State) {
  state_->cctx.reset(ZSTD_createCCtx());
  if (!state_->cctx) throw std::bad_alloc();
  std::size_t set = ZSTD_CCtx_setParameter(state_->cctx.get(), ZSTD_c_compressionLevel, level);
  state_->one_frame = longest_zero_run < kLongRun;
  if (!ZSTD_isError(set) && state_->one_frame) {
    set = ZSTD_CCtx_setPledgedSrcSize(state_->cctx.get(), size);
  }
  if (ZSTD_isError(set)) state_->failure = set;
  state_->stage.grow(static_cast<std::size_t>(std::clamp<std::uint64_t>(size, 1, kStage)), 0);
}

ZstdFrames::~ZstdFrames() = default;

void ZstdFrames::write(ByteView bytes) {
  State& s = *state_;
  if (s.failure) return;
  if (s.own_frame) {
    if (s.raw_fits(bytes.size())) {
      std::memcpy(s.stage.data() + s.staged, bytes.data(), bytes.size());
      s.staged += bytes.size();
      return;
    }
    s.end_own_frame();
  }
  s.feed(bytes);
}

void ZstdFrames::zeros(std::uint64_t n) {
  State& s = *state_;
  if (s.failure) return;
  if (s.own_frame) {
    if (n < kShortRun && s.raw_fits(n)) {
      std::memset(s.stage.data() + s.staged, 0, n);
      s.staged += n;
      return;
    }
    s.raw_block_of_stage();
  } else if (n < kLongRun || s.one_frame) {
    return s.feed_zeros(n);
  } else {
    s.end_zstd_frame();
    s.begin_own_frame();
  }
  if (n >= kLongRun) s.raw_since_long_run = 0;
  s.rle_blocks(n);
}

Result<ByteView> ZstdFrames::finish() {
  State& s = *state_;
  if (!s.failure) {
    if (s.own_frame) {
      s.raw_block_of_stage();
      s.end_own_frame();
    }
    // An empty payload still makes a frame.
    if (s.staged > 0 || s.zstd_frame_open || s.produced == 0) s.compress_stage(ZSTD_e_end);
  }
  // Only the frames are needed from here: what made them goes before the caller allocates.
  s.stage = Buffer();
  s.cctx.reset();
  if (s.failure) return fail(ErrorKind::Compression, ZSTD_getErrorName(*s.failure));
  return ByteView(s.out.data(), s.produced);
}

namespace internal {

Result<Bytes> zstd_compress(ByteView payload, std::int32_t level) {
  ZstdFrames frames(level, payload.size(), 0);
  frames.write(payload);
  const Result<ByteView> made = frames.finish();
  if (!made) return std::unexpected(made.error());
  return Bytes(made->begin(), made->end());
}

}  // namespace internal
}  // namespace zelkmodel::serializer
