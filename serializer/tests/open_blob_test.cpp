// Reading a blob for the reader of its type: a payload is decompressed only as far as its
// reader accepts it, and what is read then is what the whole payload would give.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "hand_made.hpp"
#include "samples.hpp"
#include "test_support.hpp"
#include "zelkmodel/error/internal_fault.hpp"
#include "zelkmodel/serializer/encodables/constraint_collection.hpp"
#include "zelkmodel/serializer/encodables/environment.hpp"
#include "zelkmodel/serializer/encodables/expression.hpp"
#include "zelkmodel/serializer/encodables/model.hpp"
#include "zelkmodel/serializer/encodables/solution.hpp"
#include "zelkmodel/serializer/encodables/timing.hpp"

namespace zelkmodel::serializer {
namespace {

using samples::Kind;
using testing::blob_of_frames;
using testing::blob_with_zeros;
using testing::cat;
using testing::record;
using testing::record_head;
using testing::varint;

constexpr const char* kZeroTag =
    "decoding failed: failed to decode Protobuf message: invalid tag value: 0";

template <class T, class... Context>
std::string outcome_as(const Versioned& blob, Context... context) {
  try {
    const Result<T> read = decode<T>(blob, context...);
    return read ? "read" : read.error().display();
  } catch (const error::InternalFault& fault) {
    return std::string("fault: ") + fault.what();
  }
}

// "read", the error's display or the fault's text: what the reader of `kind` gives `blob`.
std::string outcome(Kind kind, const Versioned& blob, const core::ArcEnv& env) {
  switch (kind) {
    case Kind::Environment:
      return outcome_as<core::Environment>(blob);
    case Kind::Expression:
      return outcome_as<core::Expression>(blob, env);
    case Kind::Collection:
      return outcome_as<core::ConstraintCollection>(blob, env);
    case Kind::Model:
      return outcome_as<core::Model>(blob);
    case Kind::Solution:
      return outcome_as<core::Solution>(blob);
    case Kind::Timing:
      return outcome_as<core::Timing>(blob);
  }
  return {};
}

PrefixCheck check_of(Kind kind) {
  switch (kind) {
    case Kind::Environment:
      return &Decodable<core::Environment>::refuses;
    case Kind::Expression:
      return &Decodable<core::Expression>::refuses;
    case Kind::Collection:
      return &Decodable<core::ConstraintCollection>::refuses;
    case Kind::Model:
      return &Decodable<core::Model>::refuses;
    case Kind::Solution:
      return &Decodable<core::Solution>::refuses;
    case Kind::Timing:
      return &Decodable<core::Timing>::refuses;
  }
  return nullptr;
}

// A byte flipped, replaced, dropped or inserted, or a run repeated: damage a reader meets
// anywhere in the message, inside nested records too.
Bytes mutant(const Bytes& bytes, std::mt19937& gen) {
  Bytes out = bytes;
  if (out.empty()) return Bytes{0};
  const auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n)(gen);
  };
  const std::size_t at = pick(out.size() - 1);
  const auto value = static_cast<std::uint8_t>(pick(255));
  switch (pick(4)) {
    case 0:
      out[at] ^= static_cast<std::uint8_t>(1u << pick(7));
      break;
    case 1:
      out[at] = value;
      break;
    case 2:
      out.erase(out.begin() + static_cast<std::ptrdiff_t>(at));
      break;
    case 3:
      out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), value);
      break;
    default: {
      const std::size_t len = pick(std::min<std::size_t>(8, out.size() - at));
      const Bytes run(out.begin() + static_cast<std::ptrdiff_t>(at),
                      out.begin() + static_cast<std::ptrdiff_t>(at + len));
      out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), run.begin(), run.end());
    }
  }
  return out;
}

Bytes compressed_blob(Version version, const Bytes& payload) {
  return *encode_blob(version, true, std::nullopt,
                      [&](auto& sink) { sink.raw_bytes(ByteView(payload)); });
}

// What the reader of `kind` gives `blob`, a compressed blob, streamed within `options`: as
// `outcome`, or "io: " and the failure's message.
std::string streamed_outcome(Kind kind, const Bytes& blob, const DecodeOptions& options,
                             const core::ArcEnv& env) {
  const std::expected<Versioned, IoFailure> opened =
      Versioned::from_bytes(blob, options).decompress(check_of(kind));
  if (!opened) return "io: " + opened.error().message;
  return outcome(kind, *opened, env);
}

// `payload` in zstd's frames and in a frame of our own raw blocks, streamed under every swept
// schedule, reads as `whole`, the outcome of its plain blob.
void expect_streamed_alike(Kind kind, Version version, const Bytes& payload,
                           const std::string& whole, const core::ArcEnv& env) {
  const Bytes blobs[] = {compressed_blob(version, payload),
                         blob_of_frames(testing::frame_of({{payload}}), version)};
  for (const Bytes& blob : blobs) {
    for (const DecodeOptions& options : testing::swept_schedules()) {
      ASSERT_EQ(streamed_outcome(kind, blob, options, env), whole)
          << "looks from " << options.schedule().first << " every " << options.schedule().window;
    }
  }
}

// At every cut of `input`, a payload of `kind` and `version`, its reader's look either refuses
// the prefix, which then fails as `input` does, or finds what it can spare, which leaves a
// payload that reads as `input` does; refusal only grows with the prefix. Compressed, `input`
// reads as it does plain under every look schedule.
void expect_every_cut_alike(Kind kind, Version version, const Bytes& input,
                            const core::ArcEnv& env) {
  SCOPED_TRACE(testing::to_hex(input));
  const PrefixCheck refuses = check_of(kind);
  const std::string whole = outcome(kind, Versioned{input, version, nullptr, {}}, env);
  expect_streamed_alike(kind, version, input, whole, env);
  bool refused = false;
  for (std::size_t cut = 0; cut <= input.size(); ++cut) {
    const Bytes prefix(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(cut));
    Bytes looked = prefix;
    const DecodeOptions options = testing::stash_everything();
    Pruner pruner(options);
    EndWatch watch{.pruner = &pruner};
    const bool now = refuses(looked, version, options, &watch);
    if (!now && !pruner.empty()) {
      const Versioned spared = testing::spared_blob(input, looked, pruner, version, options);
      ASSERT_EQ(outcome(kind, spared, env), whole) << cut;
    }
    ASSERT_TRUE(now || !refused) << "refused at a shorter cut, accepted at " << cut;
    refused = now;
    if (!refused) continue;
    ASSERT_NE(whole, "read") << "a payload that reads was refused at " << cut;
    ASSERT_EQ(outcome(kind, Versioned{prefix, version, nullptr, {}}, env), whole) << cut;
  }
}

TEST(OpenBlob, ARefusedPrefixFailsAsTheWholePayload) {
  const core::ArcEnv env = samples::environment();
  std::mt19937 gen(20);
  for (const samples::Payload& sample : samples::payloads(env)) {
    SCOPED_TRACE(sample.name);
    ASSERT_EQ(outcome(sample.kind, Versioned{sample.bytes, sample.version, nullptr, {}}, env),
              "read");
    expect_every_cut_alike(sample.kind, sample.version, sample.bytes, env);
    for (int k = 0; k < 400 && !HasFatalFailure(); ++k) {
      expect_every_cut_alike(sample.kind, sample.version, mutant(sample.bytes, gen), env);
    }
  }
}

// The hand-made shapes in small, with what follows them in a row or a message: a list longer
// than its rows, and a failure inside a row of results that the row goes on past.
TEST(OpenBlob, HandMadeShapesFailAlikeAtEveryCut) {
  const core::ArcEnv env = samples::environment();
  const Bytes more = record(13, Bytes(8, 0));  // raw energies
  for (const testing::LongList& shape : testing::long_lists()) {
    SCOPED_TRACE(shape.name);
    expect_every_cut_alike(Kind::Solution, shape.version, shape.payload(40), env);
    expect_every_cut_alike(Kind::Solution, shape.version, cat(shape.payload(40), more), env);
  }
  for (const Bytes& after : {Bytes{}, more}) {
    expect_every_cut_alike(Kind::Solution, Version::V0, cat(testing::failing_row(30), after), env);
  }
}

// A block of our own frames (zstd's format): its header, then its byte when it is an RLE block.
Bytes block(std::uint32_t size, bool rle, bool last, std::uint8_t byte = 0) {
  const std::uint32_t header = size << 3 | (rle ? 2u : 0u) | (last ? 1u : 0u);
  Bytes out{static_cast<std::uint8_t>(header), static_cast<std::uint8_t>(header >> 8),
            static_cast<std::uint8_t>(header >> 16)};
  if (rle) out.push_back(byte);
  return out;
}

// A version-0 solution whose first row of bound results states 4 MiB but whose frame makes
// 31 blocks of 128 KiB after it, one more RLE block being empty: inside the row, a nested row
// fails at its first zero byte, but the payload ends before the outer row does, which is then
// all the plain blob fails on.
Bytes short_outer_row() {
  const Bytes head = testing::hex(
      "08 01 | 1A 01 00 | 22 01 01 | 7A 01 78 | 8A 01 8A 80 80 02 | 80 80 80 80 0A 02 | "
      "0A 85 80 02");
  Bytes frame = cat(testing::hex("28 B5 2F FD 00 38"), block(27, false, false), head);
  for (int k = 0; k < 32; ++k) {
    frame = cat(frame, k == 4 ? block(0, true, false, 0x10) : block(128 << 10, true, k == 31));
  }
  return blob_of_frames(frame);
}

// Payloads damaged at their end (a field whose length runs past it) after bytes that a look
// takes out (an unknown field of zeros): whatever the frames (zstd's, ours with RLE blocks,
// ours of raw blocks) and wherever the looks fall, the compressed blob fails as its plain blob
// does, never as a broken frame.
TEST(OpenBlob, DamagedPayloadsFailAsTheirPlainBlobsUnderEverySchedule) {
  const core::ArcEnv env = samples::environment();
  // A known length-delimited field of each payload, where it has one.
  const std::pair<const char*, std::uint32_t> known[] = {
      {"environment-v0", 7}, {"environment-v1", 7}, {"expression-v0", 4}, {"expression-v1", 4},
      {"constraints-v0", 4}, {"model-v0", 3},       {"solution-v0", 15},  {"solution-v1", 2}};
  for (const samples::Payload& sample : samples::payloads(env)) {
    std::vector<std::uint32_t> fields{100};
    for (const auto& [name, field] : known) {
      if (sample.name == name) fields.push_back(field);
    }
    for (const std::uint64_t zeros : {std::uint64_t{60'000}, std::uint64_t{100'000}}) {
      for (const std::uint32_t field : fields) {
        SCOPED_TRACE(sample.name + ", " + std::to_string(zeros) + " zeros, field " +
                     std::to_string(field));
        const Bytes damage = cat(record_head(field, 10'000'000), Bytes(100, 'a'));
        const Bytes unknown = record_head(100, zeros);
        const Bytes payload = cat(unknown, Bytes(zeros, 0), sample.bytes, damage);
        const std::string whole =
            outcome(sample.kind, Versioned{payload, sample.version, {}, {}}, env);
        ASSERT_NE(whole, "read");
        expect_streamed_alike(sample.kind, sample.version, payload, whole, env);
        const Bytes rle =
            blob_of_frames(testing::frame_of({{unknown}, {{}, zeros}, {cat(sample.bytes, damage)}}),
                           sample.version);
        for (const DecodeOptions& options : testing::swept_schedules()) {
          ASSERT_EQ(streamed_outcome(sample.kind, rle, options, env), whole)
              << "looks from " << options.schedule().first << " every "
              << options.schedule().window;
        }
      }
    }
  }
}

// A nested message that fails inside, whatever follows, fails so only once the records around
// it are whole: where the payload ends first, it fails on the outer record's length, as the
// plain blob does, wherever the looks fall.
TEST(OpenBlob, AFailureInsideANestedMessageWaitsForTheRecordsAroundIt) {
  const core::ArcEnv env;
  const Bytes blob = short_outer_row();
  const std::expected<Versioned, IoFailure> plain = Versioned::from_bytes(blob).decompress();
  ASSERT_TRUE(plain.has_value());
  const std::string whole = outcome(Kind::Solution, *plain, env);
  EXPECT_EQ(whole,
            "decoding failed: failed to decode Protobuf message: SerSolution.variable_bounds: "
            "buffer underflow");
  for (const DecodeOptions& options : testing::swept_schedules()) {
    EXPECT_EQ(streamed_outcome(Kind::Solution, blob, options, env), whole)
        << "looks from " << options.schedule().first << " every " << options.schedule().window;
  }
}

// A zstd frame that repeats `byte` in `blocks` blocks of 128 KiB, each 4 bytes long (an RLE
// block), with a 128 KiB window: 16384 blocks make 2 GiB of 64 KiB.
Bytes bomb_frame(std::size_t blocks, std::uint8_t byte = 0) {
  Bytes frame = testing::hex("28 B5 2F FD | 00 | 38");  // magic, no declared size, window
  for (std::size_t k = 0; k < blocks; ++k) {
    const std::uint32_t header = (std::uint32_t{128} << 13) | (1u << 1) | (k + 1 == blocks);
    for (const unsigned shift : {0u, 8u, 16u}) {
      frame.push_back(static_cast<std::uint8_t>(header >> shift));
    }
    frame.push_back(byte);
  }
  return frame;
}

Bytes bomb(std::size_t blocks) { return blob_of_frames(bomb_frame(blocks)); }

TEST(OpenBlob, DecompressionStopsSoonAfterTheRefusedByte) {
  const Bytes sense = record(5, Bytes{'M', 'i', 'n'});
  const Bytes long_name = record(4, Bytes(300'000, 'a'));
  const Bytes damaged = bomb_frame(64);
  struct Case {
    const char* label;
    Bytes blob;
    std::string want;
    std::size_t most_held;  // bytes of payload held at most
  };
  const Case cases[] = {
      {"a model refused in its first byte", bomb(64), kZeroTag, 64 << 10},
      {"a model refused after a long valid name",
       compressed_blob(Version::V0, testing::concat(testing::concat(long_name, Bytes{0}),
                                                    Bytes(1'000'000, 'b'))),
       kZeroTag, 600'000},
      {"a frame damaged after the refused byte goes unread",
       blob_of_frames(Bytes(damaged.begin(), damaged.end() - 3)), kZeroTag, 64 << 10},
      {"a long model that reads is held whole",
       compressed_blob(Version::V0, testing::concat(long_name, sense)), "read", 300'010},
      {"an unknown field is left out as it is made",
       compressed_blob(
           Version::V0,
           testing::concat(testing::concat(long_name, record(9, Bytes(5'000'000, 0))), sense)),
       "read", 300'010},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::expected<Versioned, IoFailure> blob = open_blob<core::Model>(c.blob);
    ASSERT_TRUE(blob.has_value()) << blob.error().message;
    EXPECT_LE(blob->data.size(), c.most_held);
    EXPECT_EQ(outcome(Kind::Model, *blob, core::ArcEnv()), c.want);
  }
}

// The 66 KB blob of 2 GiB of zeros, read as an environment where a whole decompression
// could not run.
TEST(OpenBlob, AZstdBombIsRefusedWithoutInflatingIt) {
  if (testing::mapped_bytes() == 0) GTEST_SKIP() << "no /proc/self/statm";
  const Bytes blob = bomb(16384);
  ASSERT_LT(blob.size(), 66'000u);
  EXPECT_EQ(testing::run_limited([&] {
              const std::expected<Versioned, IoFailure> opened = open_blob<core::Environment>(blob);
              if (!opened) return false;
              const Result<core::Environment> env = decode<core::Environment>(*opened);
              return !env && env.error().display() == kZeroTag;
            }),
            0);
}

// A list longer than the rows the fields before it state, compressed (a gigabyte of it in a
// blob of kilobytes) or plain: refused at its first value too many, before the rest is made
// or decoded.
TEST(OpenBlob, ListsLongerThanTheirRowsAreRefusedBeforeTheyAreHeld) {
  if (testing::mapped_bytes() == 0) GTEST_SKIP() << "no /proc/self/statm";
  for (const testing::LongList& shape : testing::long_lists()) {
    SCOPED_TRACE(shape.name);
    const std::string want =
        std::string("decoding failed: failed to decode Protobuf message: ") + shape.refusal;
    const Bytes compressed = shape.compressed(std::uint64_t{1} << 30);
    ASSERT_LT(compressed.size(), 100'000u);
    EXPECT_EQ(testing::run_limited([&] {
                const std::expected<Versioned, IoFailure> opened =
                    open_blob<core::Solution>(compressed);
                return opened && opened->data.size() <= (1u << 20) &&
                       outcome(Kind::Solution, *opened, core::ArcEnv()) == want;
              }),
              0);
    // Decoded whole, each value would take 8 bytes or more of the 100 MB allowed.
    const Bytes plain = encode_blob(shape.version, false, std::nullopt, [&](auto& sink) {
                          sink.raw_bytes(ByteView(shape.payload(30'000'000)));
                        }).value();
    EXPECT_EQ(testing::run_limited([&] {
                const std::expected<Versioned, IoFailure> opened = open_blob<core::Solution>(plain);
                return opened && outcome(Kind::Solution, *opened, core::ArcEnv()) == want;
              }),
              0);
  }
}

// A failure inside a row of results that the row goes on past: the same text whether the
// blob is compressed or not, whichever look cuts the row.
TEST(OpenBlob, AFailureInANestedMessageReadsAlikeCompressedOrNot) {
  const std::string want =
      "decoding failed: failed to decode Protobuf message: OptBoolVec.vector: "
      "SerSolution.constraints: invalid wire type value: 7";
  for (const std::uint64_t size :
       {std::uint64_t{100}, std::uint64_t{1} << 20, (std::uint64_t{3} << 20) + 5}) {
    SCOPED_TRACE(size);
    const Bytes payload = cat(testing::failing_row(size), record(16, Bytes{}));
    for (const bool compress : {false, true}) {
      const Bytes blob = encode_blob(Version::V0, compress, std::nullopt, [&](auto& sink) {
                           sink.raw_bytes(ByteView(payload));
                         }).value();
      const std::expected<Versioned, IoFailure> opened = open_blob<core::Solution>(blob);
      ASSERT_TRUE(opened.has_value());
      EXPECT_EQ(outcome(Kind::Solution, *opened, core::ArcEnv()), want) << compress;
    }
  }
}

// A version-0 row of results: an `OptBoolVec` holding a `BoolVec` of `values`.
Bytes row_content(const std::vector<bool>& values) {
  return record(1, encode_message([&](auto& sink) { sink.packed_varints(1, values); }));
}

// A gigabyte of unknown field inside the model's environment, objective or one left-hand
// side, inside groups, or inside a version-0 solution's row of results: each is passed over
// as it is made, whatever its depth, and the rest reads as it would without it. Where the
// frames end inside it, the blob fails as one whose bytes end there.
TEST(OpenBlob, UnknownFieldsAtAnyDepthAreNotHeld) {
  if (testing::mapped_bytes() == 0) GTEST_SKIP() << "no /proc/self/statm";
  constexpr std::uint64_t kZeros = std::uint64_t{1} << 30;
  const core::ArcEnv env = samples::environment();
  const core::Model model = samples::model(env);
  const Bytes objective = v0::SerExpression::create(model.objective).value().encode_to_bytes();
  const v0::SerConstraintCollection cc =
      v0::SerConstraintCollection::create(model.constraints).value();
  std::vector<Bytes> lhs;
  for (const v0::SerExpression& e : cc.lhsides) lhs.push_back(e.encode_to_bytes());
  const Bytes lists = encode_message([&](auto& sink) {
    sink.packed_doubles(2, cc.rhsides);
    sink.packed_varints(3, cc.comparators);
    sink.repeated_strings(4, cc.names);
  });
  const Bytes collection = cat(record(1, lhs[0]), record(1, lhs[1]), record(1, lhs[2]), lists);
  const Bytes environment = v0::SerEnvironment::create(*env.read()).encode_to_bytes();
  const Bytes name_sense = cat(record(4, Bytes{'s', 'a', 'm', 'p', 'l', 'e'}),
                               record(5, Bytes{'M', 'a', 'x', 'i', 'm', 'i', 'z', 'e'}));
  const Bytes first_two = cat(record(1, objective), record(2, collection));
  const Bytes last_two = cat(record(3, environment), name_sense);

  v0::SerSolution solution = samples::solution_v0();
  const std::vector<v0::OptBoolVec> rows = std::move(solution.constraints);
  solution.constraints.clear();
  const Bytes solution_head =
      cat(solution.encode_to_bytes(), record(16, row_content(rows[0].vector->values)),
          record(16, row_content(rows[1].vector->values)));
  const Bytes last_row = row_content(rows[2].vector->values);

  struct Case {
    const char* label;
    Kind kind;
    Bytes blob;
    std::string want;  // "read", or the failure's display
  };
  // 4000 left-hand sides, each holding 64 KiB of unknown field (all but the first three
  // beyond the other lists, so unused): records that end between two looks are read ahead
  // once, whole, and the one open at a look in part.
  std::vector<Bytes> heads;
  std::uint64_t collection_length = lists.size();
  for (int k = 0; k < 4000; ++k) {
    const Bytes inside = cat(lhs[k % 3], record_head(100, 65536));
    heads.push_back(cat(record_head(1, inside.size() + 65536), inside));
    collection_length += heads.back().size() + 65536;
  }
  std::vector<testing::Piece> many{{cat(record(1, objective), record_head(2, collection_length))}};
  for (const Bytes& head : heads) {
    many.push_back({head});
    many.push_back({{}, 65536});
  }
  many.push_back({cat(lists, last_two)});
  const Case cases[] = {
      {"in every one of many left-hand sides", Kind::Model, blob_of_frames(testing::frame_of(many)),
       "read"},
      {"in the environment", Kind::Model,
       blob_with_zeros(first_two, {{3, environment}}, kZeros, name_sense), "read"},
      {"in the objective", Kind::Model,
       blob_with_zeros({}, {{1, objective}}, kZeros, cat(record(2, collection), last_two)), "read"},
      {"in a left-hand side", Kind::Model,
       blob_with_zeros(record(1, objective),
                       {{2, record(1, lhs[0]), cat(record(1, lhs[2]), lists)}, {1, lhs[1]}}, kZeros,
                       last_two),
       "read"},
      {"in a group in a group", Kind::Model,
       blob_with_zeros(cat(first_two, varint(102 << 3 | 3), varint(103 << 3 | 3)), {}, kZeros,
                       cat(varint(103 << 3 | 4), varint(102 << 3 | 4), last_two)),
       "read"},
      {"in a row of a version-0 solution", Kind::Solution,
       blob_with_zeros(solution_head, {{16, last_row}}, kZeros, {}), "read"},
      {"where the frames end inside it", Kind::Model,
       blob_with_zeros(first_two, {{3, environment}}, kZeros, {}, kZeros / 2),
       "decoding failed: failed to decode Protobuf message: SerModel.environment: buffer "
       "underflow"},
  };
  // What a blob that reads must read as, encoded again.
  const auto encoded = [](const auto& value) { return encode(value, false, std::nullopt).value(); };
  const Bytes model_read = encoded(model);
  const Bytes solution_read = encoded(samples::solution_v0().extract(DecodeOptions()).value());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_LT(c.blob.size(), 300'000u);
    EXPECT_EQ(testing::run_limited([&] {
                const bool is_model = c.kind == Kind::Model;
                const std::expected<Versioned, IoFailure> opened =
                    is_model ? open_blob<core::Model>(c.blob) : open_blob<core::Solution>(c.blob);
                if (!opened || opened->data.size() > (1u << 20)) return false;
                if (c.want != "read") return outcome(c.kind, *opened, env) == c.want;
                if (is_model) {
                  const Result<core::Model> m = decode<core::Model>(*opened);
                  return m && encoded(*m) == model_read;
                }
                const Result<core::Solution> s = decode<core::Solution>(*opened);
                return s && encoded(*s) == solution_read;
              }),
              0);
  }
}

}  // namespace
}  // namespace zelkmodel::serializer
