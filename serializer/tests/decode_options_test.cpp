// The options of a decoding: refused when they could not hold, and, once made, the same for
// every step of the reading, plain or streamed.
#include "zelkmodel/serializer/decode_options.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "hand_made.hpp"
#include "samples.hpp"
#include "test_support.hpp"
#include "zelkmodel/serializer/encodables/constraint_collection.hpp"
#include "zelkmodel/serializer/encodables/environment.hpp"
#include "zelkmodel/serializer/encodables/expression.hpp"
#include "zelkmodel/serializer/encodables/model.hpp"
#include "zelkmodel/serializer/encodables/solution.hpp"
#include "zelkmodel/serializer/encodables/timing.hpp"

namespace zelkmodel::serializer {
namespace {

using samples::Kind;

// What `blob` reads as for `T` within `options`: the value written again as a plain payload
// (hex), the error's display, or "io: " and the decompression's failure.
template <class T, class... Context>
std::string read_back(const Bytes& blob, const DecodeOptions& options, Context... context) {
  const std::expected<Versioned, IoFailure> opened = open_blob<T>(blob, options);
  if (!opened) return "io: " + opened.error().message;
  const Result<T> value = decode<T>(*opened, context...);
  if (!value) return value.error().display();
  if constexpr (std::is_same_v<T, core::Timing>) {
    return testing::to_hex(v0::SerTiming::create(*value).value().encode_to_bytes());
  } else {
    return testing::to_hex(encode(*value, false, std::nullopt).value());
  }
}

std::string read_back(Kind kind, const Bytes& blob, const DecodeOptions& options,
                      const core::ArcEnv& env) {
  switch (kind) {
    case Kind::Environment:
      return read_back<core::Environment>(blob, options);
    case Kind::Expression:
      return read_back<core::Expression>(blob, options, env);
    case Kind::Collection:
      return read_back<core::ConstraintCollection>(blob, options, env);
    case Kind::Model:
      return read_back<core::Model>(blob, options);
    case Kind::Solution:
      return read_back<core::Solution>(blob, options);
    case Kind::Timing:
      return read_back<core::Timing>(blob, options);
  }
  return {};
}

// `payload` as a plain blob, then compressed by zstd and in raw blocks of our own frames.
std::vector<Bytes> blobs_of(Version version, const Bytes& payload) {
  const auto blob = [&](bool compress) {
    return encode_blob(version, compress, std::nullopt,
                       [&](auto& sink) { sink.raw_bytes(ByteView(payload)); })
        .value();
  };
  return {blob(false), blob(true),
          testing::blob_of_frames(testing::frame_of({{payload}}), version)};
}

DecodeSettings with_schedule(std::size_t first, std::size_t window) {
  DecodeSettings settings;
  settings.schedule = {.first = first, .window = window};
  return settings;
}

TEST(DecodeOptions, SettingsThatCannotHoldAreRefused) {
  DecodeSettings deepest;
  deepest.depth = DecodeOptions::kMostDepth;
  DecodeSettings too_deep;
  too_deep.depth = DecodeOptions::kMostDepth + 1;
  struct Case {
    const char* label;
    DecodeSettings settings;
    const char* refusal;  // null: made
  };
  const Case cases[] = {
      {"no first look nor window", with_schedule(0, 0),
       "decoding failed: a look schedule needs a first look and a window of one byte at least"},
      {"no first look", with_schedule(0, 64),
       "decoding failed: a look schedule needs a first look and a window of one byte at least"},
      {"no window", with_schedule(64, 0),
       "decoding failed: a look schedule needs a first look and a window of one byte at least"},
      {"a look every byte", with_schedule(1, 1), nullptr},
      {"the deepest nesting", deepest, nullptr},
      {"nesting too deep", too_deep,
       "decoding failed: a nesting depth of 1001 is above the most, 1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Result<DecodeOptions> options = DecodeOptions::create(c.settings);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(options.has_value()) << options.error().display();
    } else {
      ASSERT_FALSE(options.has_value());
      EXPECT_EQ(options.error().display(), c.refusal);
    }
  }
}

// A look after every byte made, parsing aside what the default threshold parses and then
// every nested expression: each sample, compressed, reads back to the very bytes its plain
// blob reads back to.
TEST(DecodeOptions, TheSmallestScheduleDecodesEverySampleExactly) {
  const core::ArcEnv env = samples::environment();
  DecodeSettings stash_all = with_schedule(1, 1);
  stash_all.stash_from = 1;
  const DecodeOptions smallest[] = {DecodeOptions::create(with_schedule(1, 1)).value(),
                                    DecodeOptions::create(stash_all).value()};
  for (const samples::Payload& sample : samples::payloads(env)) {
    SCOPED_TRACE(sample.name);
    const std::vector<Bytes> blobs = blobs_of(sample.version, sample.bytes);
    const std::string plain = read_back(sample.kind, blobs[0], DecodeOptions(), env);
    ASSERT_FALSE(plain.starts_with("decoding failed")) << plain;
    for (const DecodeOptions& options : smallest) {
      for (std::size_t k = 1; k < blobs.size(); ++k) {
        EXPECT_EQ(read_back(sample.kind, blobs[k], options, env), plain)
            << "blob " << k << ", parsed aside from " << options.stash_from() << " bytes";
      }
    }
  }
}

// The nesting depth and the unlisted-id allowance given at the entry point hold in the
// reading of the payload, and the depth in the looks at it while it inflates too (the
// allowance is judged only as the environment is built): a payload refused within it while it
// inflates (after every byte) is not inflated further, so that a damaged frame after it goes
// unread.
TEST(DecodeOptions, TheLimitsGivenHoldInEveryReader) {
  const core::ArcEnv env = samples::environment();
  DecodeSettings shallow = with_schedule(1, 1);
  shallow.depth = 2;
  DecodeSettings no_unlisted_ids = with_schedule(1, 1);
  no_unlisted_ids.unlisted_ids = {.base = 0, .per_byte = 0};
  // A group in a group holding a varint: three levels.
  const Bytes nested_groups = testing::hex("B3 06 | BB 06 | 08 01 | BC 06 | B4 06");
  const std::vector<samples::Payload> payloads = samples::payloads(env);
  struct Case {
    const char* label;
    Kind kind;
    Version version;
    Bytes payload;
    DecodeSettings settings;
    std::string refusal;
    bool refused_while_inflating;
  };
  const Case cases[] = {
      {"groups deeper than the depth", Kind::Timing, Version::V0,
       testing::concat(payloads.back().bytes, nested_groups), shallow,
       "decoding failed: failed to decode Protobuf message: recursion limit reached", true},
      {"a removed id with no allowance", Kind::Environment, Version::V1, payloads[1].bytes,
       no_unlisted_ids,
       "decoding failed: the ids run up to the next id 6, but the message lists only 5 of them "
       "(variables and ghosts) in 81 bytes of known fields; at most 0 and 0 per byte may go "
       "unlisted",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const DecodeOptions options = DecodeOptions::create(c.settings).value();
    std::vector<Bytes> blobs = blobs_of(c.version, c.payload);
    ASSERT_FALSE(read_back(c.kind, blobs[0], DecodeOptions(), env).starts_with("decoding"));
    if (c.refused_while_inflating) {
      const Bytes damaged = testing::hex("28 B5 2F FD FF");
      blobs.push_back(testing::blob_of_frames(
          testing::concat(testing::frame_of({{c.payload}}), damaged), c.version));
    }
    for (const Bytes& blob : blobs) EXPECT_EQ(read_back(c.kind, blob, options, env), c.refusal);
  }
}

}  // namespace
}  // namespace zelkmodel::serializer
