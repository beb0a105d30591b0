// Compressed blobs are written and read as streams: their frames hold exactly the payload of
// the plain blob, long runs of zeros cost no work per byte, and a payload far larger than the
// memory allowed is never held.
#include <gtest/gtest.h>
#include <zstd.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "hand_made.hpp"
#include "test_support.hpp"
#include "zelkmodel/core/model.hpp"
#include "zelkmodel/serializer/compress.hpp"
#include "zelkmodel/serializer/encodables/constraint_collection.hpp"
#include "zelkmodel/serializer/encodables/model.hpp"
#include "zelkmodel/serializer/encode.hpp"
#include "zelkmodel/serializer/versionize.hpp"

namespace zelkmodel::serializer {
namespace {

using core::Comparator;
using core::Constraint;
using core::Expression;
using core::Model;
using core::VarId;
using core::Vtype;

// The payload that `frames` hold, read as a blob's middle layer is.
Bytes inflate(ByteView frames) {
  const Bytes blob =
      SerVersioned{0, SerCompressed{true, frames}.encode_to_bytes()}.encode_to_bytes();
  std::expected<Versioned, IoFailure> v = Versioned::from_bytes(blob).decompress();
  EXPECT_TRUE(v.has_value()) << v.error().message;
  return v ? std::move(v->data) : Bytes{};
}

// Pieces of bytes and runs of zeros, of every length the compressor treats apart: runs
// beside the raw limit, the long-run length and the block size, dense stretches after long
// runs, and runs of a few zeros between bytes.
struct Piece {
  Bytes bytes;
  std::uint64_t zeros = 0;
};

std::vector<Piece> random_pieces(std::mt19937_64& gen) {
  static constexpr std::uint64_t kRuns[] = {0,      1,      7,       8,       63,      64,
                                            4096,   16383,  16384,   131071,  131072,  131073,
                                            262144, 300000, 1 << 22, 5000000, 1 << 12, 100};
  std::vector<Piece> pieces(gen() % 40);
  for (Piece& p : pieces) {
    if (gen() % 2 == 0) {
      p.zeros = kRuns[gen() % std::size(kRuns)];
    } else {
      // Bytes that repeat a little, so that zstd has something to find.
      p.bytes.resize(gen() % 2 == 0 ? gen() % 16 : gen() % 9000);
      for (std::uint8_t& b : p.bytes) b = static_cast<std::uint8_t>(gen() % 7);
    }
  }
  return pieces;
}

TEST(ZstdFrames, HoldExactlyThePiecesGiven) {
  std::mt19937_64 gen(11);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    const std::vector<Piece> pieces = random_pieces(gen);
    Bytes want;
    std::uint64_t size = 0;
    for (const Piece& p : pieces) size += p.bytes.size() + p.zeros;
    std::uint64_t longest = 0;
    for (const Piece& p : pieces) longest = std::max(longest, p.zeros);
    ZstdFrames frames(round % 3 == 0 ? 1 : 3, size, longest);
    for (const Piece& p : pieces) {
      if (p.bytes.empty()) {
        frames.zeros(p.zeros);
        want.resize(want.size() + p.zeros);
      } else {
        frames.write(p.bytes);
        want.insert(want.end(), p.bytes.begin(), p.bytes.end());
      }
    }
    const Result<ByteView> made = frames.finish();
    ASSERT_TRUE(made.has_value()) << made.error().display();
    ASSERT_EQ(inflate(*made), want);
  }
}

TEST(ZstdFrames, LongRunsOfZerosTakeFourBytesABlock) {
  // 1 GiB of zeros between two bytes: 8192 blocks of 128 KiB.
  ZstdFrames frames(3, (std::uint64_t{1} << 30) + 2, std::uint64_t{1} << 30);
  const Bytes one{1};
  frames.write(one);
  frames.zeros(std::uint64_t{1} << 30);
  frames.write(one);
  const Result<ByteView> made = frames.finish();
  ASSERT_TRUE(made.has_value());
  EXPECT_LT(made->size(), 8192 * 4 + 100);
}

TEST(ZstdFrames, AnEmptyPayloadStillMakesAFrame) {
  ZstdFrames frames(3, 0, 0);
  const Result<ByteView> made = frames.finish();
  ASSERT_TRUE(made.has_value());
  EXPECT_FALSE(made->empty());
  EXPECT_TRUE(inflate(*made).empty());
}

// The frames read by zstd alone, a block's worth at a time.
std::expected<Bytes, std::string> zstd_alone(ByteView frames) {
  if (frames.empty()) return std::unexpected("incomplete frame");
  const std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> context(ZSTD_createDCtx(),
                                                                   &ZSTD_freeDCtx);
  Bytes out;
  Bytes piece(std::size_t{1} << 17);
  ZSTD_inBuffer in{frames.data(), frames.size(), 0};
  for (;;) {
    ZSTD_outBuffer o{piece.data(), piece.size(), 0};
    const std::size_t hint = ZSTD_decompressStream(context.get(), &o, &in);
    out.insert(out.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(o.pos));
    if (ZSTD_isError(hint)) return std::unexpected(ZSTD_getErrorName(hint));
    if (in.pos == in.size) {
      if (hint == 0) return out;
      if (o.pos < o.size) return std::unexpected("incomplete frame");
    }
  }
}

// A frame may declare a window up to zstd's default limit, 128 MiB, which the decoder keeps:
// past it, a frame of one byte is refused.
TEST(ZstdFrames, WindowsPast128MiBAreRefused) {
  struct Case {
    std::uint8_t window_log;
    const char* refusal;  // null: it reads
  };
  for (const Case& c :
       {Case{27, nullptr}, Case{28, "Frame requires too much memory for decoding"}}) {
    SCOPED_TRACE(int{c.window_log});
    // No declared size nor checksum, the window's exponent, then one raw last block of 'x'.
    const Bytes frames{
        0x28, 0xB5, 0x2F, 0xFD, 0x00, static_cast<std::uint8_t>((c.window_log - 10) << 3),
        0x09, 0x00, 0x00, 'x'};
    const Bytes blob =
        SerVersioned{0, SerCompressed{true, frames}.encode_to_bytes()}.encode_to_bytes();
    const std::expected<Versioned, IoFailure> v = Versioned::from_bytes(blob).decompress();
    if (c.refusal == nullptr) {
      ASSERT_TRUE(v.has_value()) << v.error().message;
      EXPECT_EQ(v->data, Bytes{'x'});
    } else {
      ASSERT_FALSE(v.has_value());
      EXPECT_EQ(v.error().message, c.refusal);
    }
  }
}

// Our own frames are read without zstd; cut short or damaged anywhere, they read (or fail,
// with the same text) as zstd alone reads them.
TEST(ZstdFrames, DamagedOnesReadAsZstdAloneReadsThem) {
  std::mt19937_64 gen(12);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const std::vector<Piece> pieces = random_pieces(gen);
    std::uint64_t size = 0;
    std::uint64_t longest = 0;
    for (const Piece& p : pieces) {
      size += p.bytes.size() + p.zeros;
      longest = std::max(longest, p.zeros);
    }
    ZstdFrames writer(3, size, longest);
    for (const Piece& p : pieces) {
      if (p.bytes.empty()) {
        writer.zeros(p.zeros);
      } else {
        writer.write(p.bytes);
      }
    }
    const Result<ByteView> made = writer.finish();
    ASSERT_TRUE(made.has_value());
    const Bytes whole(made->begin(), made->end());
    for (int k = 0; k < 30; ++k) {
      Bytes frames = whole;
      const std::size_t at = gen() % frames.size();
      if (k % 3 == 0) {
        frames.resize(at);
      } else {
        frames[at] =
            static_cast<std::uint8_t>(k % 3 == 1 ? gen() : frames[at] ^ (1u << (gen() % 8)));
      }
      const std::expected<Bytes, std::string> want = zstd_alone(frames);
      const Bytes blob =
          SerVersioned{0, SerCompressed{true, frames}.encode_to_bytes()}.encode_to_bytes();
      std::expected<Versioned, IoFailure> got = Versioned::from_bytes(blob).decompress();
      ASSERT_EQ(got.has_value(), want.has_value()) << k << " at " << at;
      if (want) {
        ASSERT_TRUE(got->data == *want) << k << " at " << at;
      } else {
        ASSERT_EQ(got.error().message, want.error()) << k << " at " << at;
      }
    }
  }
}

// Models whose dense lists run from a few ids to tens of thousands: constraints over random
// ids, clustered or spread, some quadratic, and objectives dense or sparse, so that frames
// switch between zstd's and RLE blocks in every order.
Model random_model(std::mt19937_64& gen) {
  const auto variables = static_cast<VarId>(1 + gen() % (gen() % 2 == 0 ? 300 : 30000));
  Model m = Model::create("m" + std::to_string(gen() % 100));
  for (VarId k = 0; k < variables; ++k) {
    (void)m.add_var("v" + std::to_string(k), k % 5 == 0 ? Vtype::Integer : Vtype::Binary,
                    std::nullopt);
  }
  const auto some_id = [&] { return static_cast<VarId>(gen() % variables); };
  const auto coefficient = [&] { return static_cast<double>(gen() % 19) - 9.0; };
  Expression objective(m.env(), coefficient());
  const VarId dense = gen() % 2 == 0 ? variables : variables / 50;
  for (VarId id = 0; id < dense; ++id) objective.linear_part().add(id, coefficient());
  m.set_objective(std::move(objective));
  const auto constraints = gen() % 12;
  for (std::uint64_t c = 0; c < constraints; ++c) {
    Expression lhs(m.env());
    const VarId start = some_id();
    for (auto t = gen() % 12; t > 0; --t) {
      const VarId id = gen() % 3 == 0 ? std::min<VarId>(start + t, variables - 1) : some_id();
      lhs.linear_part().add(id, coefficient());
    }
    if (gen() % 3 == 0) {
      core::Quadratic q;
      q.add(some_id(), some_id(), coefficient());
      lhs.quadratic_part() = std::move(q);
    }
    const Comparator comparators[] = {Comparator::Le, Comparator::Eq, Comparator::Ge};
    (void)m.constraints.add_constraint(
        Constraint::create(std::move(lhs), comparators[c % 3], 1.0, "c" + std::to_string(c))
            .value());
  }
  return m;
}

// The payload bytes that RLE blocks of `frames` stand for: the frame headers and block
// headers are walked (zstd's format), the blocks' contents skipped.
std::uint64_t rle_bytes(ByteView frames) {
  std::uint64_t rle = 0;
  std::size_t at = 0;
  while (at < frames.size()) {
    at += 4;  // magic number
    const std::uint8_t descriptor = frames[at++];
    const bool single_segment = (descriptor & 0x20) != 0;
    static constexpr std::size_t kDictionaryBytes[] = {0, 1, 2, 4};
    static constexpr std::size_t kSizeBytes[] = {0, 2, 4, 8};
    const std::size_t size_field =
        (descriptor >> 6) == 0 && single_segment ? 1 : kSizeBytes[descriptor >> 6];
    at += (single_segment ? 0 : 1) + kDictionaryBytes[descriptor & 3] + size_field;
    for (bool last = false; !last;) {
      const std::uint32_t header = frames[at] | frames[at + 1] << 8 | frames[at + 2] << 16;
      at += 3;
      last = (header & 1) != 0;
      const std::uint32_t type = (header >> 1) & 3;
      const std::uint32_t size = header >> 3;
      if (type == 1) rle += size;
      at += type == 1 ? 1 : size;
    }
    if ((descriptor & 4) != 0) at += 4;  // checksum
  }
  return rle;
}

// The frames of a compressed blob.
ByteView frames_of(const Bytes& blob) {
  const std::expected<SerVersioned, WireError> outer =
      SerVersioned::decode_from_bytes(blob, DecodeOptions());
  EXPECT_TRUE(outer.has_value());
  const std::expected<SerCompressed, WireError> middle =
      SerCompressed::decode_from_bytes(outer->data, DecodeOptions());
  EXPECT_TRUE(middle.has_value() && middle->compressed);
  return middle->data;
}

// A compressed version-0 blob of `payload`.
Bytes compressed_blob(const Bytes& payload) {
  return encode_blob(Version::V0, true, std::nullopt,
                     [&](auto& sink) { sink.raw_bytes(ByteView(payload)); })
      .value();
}

Bytes payload_of(const Bytes& blob) {
  std::expected<Versioned, IoFailure> v = Versioned::from_bytes(blob).decompress();
  EXPECT_TRUE(v.has_value()) << v.error().message;
  return v ? std::move(v->data) : Bytes{};
}

// A payload of 100 MiB in runs of 1 MiB, each of its own letter: its buffer grows past
// 32 MiB, from where the pages of the old room are given back as they move, and every byte
// still reaches the new room in its place.
TEST(StreamedBlobs, AGrowingBufferKeepsEveryByte) {
  constexpr std::size_t kRun = std::size_t{1} << 20;
  constexpr std::size_t kRuns = 100;
  const auto letter = [](std::size_t run) { return static_cast<std::uint8_t>('a' + run % 26); };
  std::vector<testing::Piece> pieces;
  for (std::size_t k = 0; k < kRuns; ++k) pieces.push_back({{}, kRun, letter(k)});
  const Bytes payload = inflate(testing::frame_of(pieces));
  ASSERT_EQ(payload.size(), kRuns * kRun);
  for (std::size_t at = 0; at < payload.size(); ++at) {
    if (payload[at] != letter(at / kRun)) {
      ADD_FAILURE() << "byte " << at << " is " << int{payload[at]};
      break;
    }
  }
}

TEST(StreamedBlobs, DecompressToThePlainPayload) {
  std::mt19937_64 gen(3);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const Model m = random_model(gen);
    const Result<Bytes> plain = encode(m, false, std::nullopt);
    ASSERT_TRUE(plain.has_value());
    for (const std::int32_t level : {3, 1, 19}) {
      const Result<Bytes> packed = encode(m, true, level);
      ASSERT_TRUE(packed.has_value());
      ASSERT_EQ(payload_of(*packed), payload_of(*plain)) << "level " << level;
    }
  }
}

// 600 constraints over the first and the last of 200,000 variables: 1 GB of dense lists.
constexpr VarId kVariables = 200'000;

Model wide_model() {
  Model m = Model::create("wide");
  for (VarId k = 0; k < kVariables; ++k) {
    (void)m.add_var("v" + std::to_string(k), Vtype::Binary, std::nullopt);
  }
  for (int c = 0; c < 600; ++c) {
    Expression lhs(m.env());
    lhs.linear_part().add(0, 1.0);
    lhs.linear_part().add(kVariables - 1, 2.0);
    (void)m.constraints.add_constraint(
        Constraint::create(std::move(lhs), Comparator::Le, 1.0, "c" + std::to_string(c)).value());
  }
  return m;
}

// Saved within 100 MB, nearly all of it as RLE blocks.
TEST(StreamedBlobs, AreNeverHeldWhole) {
  if (testing::mapped_bytes() == 0) GTEST_SKIP() << "no /proc/self/statm";
  const Model m = wide_model();
  EXPECT_EQ(testing::run_limited([&] {
              const Result<Bytes> blob = encode(m, true, std::nullopt);
              return blob.has_value() && blob->size() < (std::size_t{10} << 20) &&
                     rle_bytes(frames_of(*blob)) >= std::uint64_t{600} * 9 * (kVariables - 2);
            }),
            0);
}

std::optional<Model> read_model(const Bytes& blob) {
  std::expected<Versioned, IoFailure> v = open_blob<Model>(blob);
  if (!v) return std::nullopt;
  Result<Model> m = decode<Model>(*v);
  return m ? std::optional<Model>(std::move(*m)) : std::nullopt;
}

TEST(StreamedBlobs, ReadAsThePlainBlobs) {
  std::mt19937_64 gen(5);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const Model m = random_model(gen);
    const std::optional<Model> plain = read_model(encode(m, false, std::nullopt).value());
    const std::optional<Model> packed = read_model(encode(m, true, std::nullopt).value());
    ASSERT_TRUE(plain && packed);
    EXPECT_TRUE(packed->equal_contents(*plain) && plain->equal_contents(*packed));
    EXPECT_TRUE(packed->equal_contents(m) && m.equal_contents(*packed));
  }
}

// The 1 GB model above, read back within 100 MB: its expressions are parsed as they inflate
// and their bytes let go.
TEST(StreamedBlobs, AreReadOneExpressionAtATime) {
  if (testing::mapped_bytes() == 0) GTEST_SKIP() << "no /proc/self/statm";
  const Model m = wide_model();
  const Result<Bytes> blob = encode(m, true, std::nullopt);
  ASSERT_TRUE(blob.has_value());
  EXPECT_EQ(testing::run_limited([&] {
              std::expected<Versioned, IoFailure> v = open_blob<Model>(*blob);
              if (!v || v->stash == nullptr || v->data.size() > (std::size_t{8} << 20)) {
                return false;
              }
              const Result<Model> read = decode<Model>(*v);
              return read.has_value() && read->equal_contents(m) && m.equal_contents(*read);
            }),
            0);
}

// Expressions that no reader takes cost no more than their bytes: objectives that a later one
// replaces, and left-hand sides past the collection's other lists, which are never built. Of
// 1,103 bytes holding 1,100 one-byte ids, each would parse into four times its bytes, so it
// stays bytes; of 2,003 bytes of zero flags, each parses into far less, so it is parsed aside,
// then dropped once a later objective replaces it (objectives of ids too, being the one its
// reader would parse anyway). What a blob is opened into (the data and
// the stash) never takes more than its payload whole, which for 300,000 objectives of zero
// flags (600 MB) is far more than the 100 MB and 20 seconds it must be read in.
TEST(StreamedBlobs, ExpressionsNoReaderTakesCostNoMoreThanTheirBytes) {
  if (testing::mapped_bytes() == 0) GTEST_SKIP() << "no /proc/self/statm";
  const Bytes ids = testing::cat(testing::hex("3A CC 08"), Bytes(1100, 1));  // quad_neighborhoods
  const Bytes sense = testing::record(5, Bytes{'M', 'i', 'n'});
  const auto repeated = [](std::uint32_t field, const Bytes& content, int n) {
    Bytes out;
    const Bytes one = testing::record(field, content);
    for (int k = 0; k < n; ++k) out.insert(out.end(), one.begin(), one.end());
    return out;
  };
  // Each objective's active list an RLE block of zero flags: 600 MB in a few MB of frame.
  constexpr int kFlagged = 300'000;
  const Bytes flags_head = testing::hex("0A D3 0F | 12 D0 0F");  // objective, 2003; active, 2000
  std::vector<testing::Piece> pieces;
  for (int k = 0; k < kFlagged; ++k) {
    pieces.push_back({flags_head});
    pieces.push_back({{}, 2000});
  }
  pieces.push_back({sense});
  struct Case {
    const char* label;
    bool model;
    Bytes blob;
    std::uint64_t payload_bytes;
  };
  const Bytes objectives = testing::cat(repeated(1, ids, 25'000), sense);
  {
    // One look over many objectives holds the outcome of the last one only.
    const DecodeOptions options;
    Pruner pruner(options);
    EndWatch watch{.pruner = &pruner};
    ASSERT_FALSE(Decodable<Model>::refuses(objectives, Version::V0, options, &watch));
    EXPECT_EQ(pruner.num_stashed(), 1u);
  }
  const Bytes sides = repeated(1, ids, 25'000);
  const Bytes sides_in_model = testing::cat(testing::record(2, sides), sense);
  const Case cases[] = {
      {"objectives of ids", true, compressed_blob(objectives), objectives.size()},
      {"left-hand sides of ids", false, compressed_blob(sides), sides.size()},
      {"left-hand sides of ids in a model", true, compressed_blob(sides_in_model),
       sides_in_model.size()},
      {"objectives of zero flags", true, testing::blob_of_frames(testing::frame_of(pieces)),
       kFlagged * (flags_head.size() + 2000) + sense.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(testing::run_limited(
                  [&] {
                    std::expected<Versioned, IoFailure> v =
                        c.model ? open_blob<Model>(c.blob)
                                : open_blob<core::ConstraintCollection>(c.blob);
                    if (!v) return false;
                    const std::size_t stashed = v->stash ? v->stash->nbytes() : 0;
                    if (v->data.size() + stashed > c.payload_bytes) return false;
                    if (c.model) {
                      const Result<Model> m = decode<Model>(*v);
                      return m && m->constraints.size() == 0 &&
                             m->objective.linear_part().size() == 0;
                    }
                    const Result<core::ConstraintCollection> cc =
                        decode<core::ConstraintCollection>(*v, core::ArcEnv());
                    return cc && cc->size() == 0;
                  },
                  20),
              0);
  }
}

// Dense lists longer than a long run of zeros, whose gaps are all short, in payloads of a
// few kilobytes and of more than the 4 MiB that zstd is given at once: one frame.
TEST(StreamedBlobs, DenseOnesMakeOneFrameThatDeclaresItsSize) {
  std::mt19937_64 gen(8);
  for (const int constraints : {0, 120}) {
    constexpr VarId kVariables = 5000;
    Model m = Model::create("dense");
    for (VarId k = 0; k < kVariables; ++k) {
      (void)m.add_var("v" + std::to_string(k), Vtype::Binary, std::nullopt);
    }
    const auto spread = [&] {
      Expression e(m.env());
      for (VarId id = gen() % 100; id < kVariables; id += 1 + gen() % 100) {
        e.linear_part().add(id, 1.0 + gen() % 5);
      }
      return e;
    };
    m.set_objective(spread());
    for (int c = 0; c < constraints; ++c) {
      (void)m.constraints.add_constraint(
          Constraint::create(spread(), Comparator::Le, 1.0, "c" + std::to_string(c)).value());
    }
    const Result<Bytes> blob = encode(m, true, std::nullopt);
    ASSERT_TRUE(blob.has_value());
    const ByteView frames = frames_of(*blob);
    // A declared size: the descriptor's top bits, or the single-segment bit.
    EXPECT_NE(frames[4] & 0xE0, 0) << constraints;
    EXPECT_EQ(rle_bytes(frames), 0u);
  }
}

}  // namespace
}  // namespace zelkmodel::serializer
