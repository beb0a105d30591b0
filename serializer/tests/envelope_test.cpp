/*
 * Checks the two layers wrapped around a payload: an outer one with the version number and an
 * inner one with a compression flag. Blobs are made by the one-pass encoder, layer by layer or by
 * hand, then opened with from_bytes followed by decompress, and the version and payload are
 * compared. Input that does not parse as a layer is passed on as plain data, so the tests separate
 * three results: a lenient read, a returned decompression failure and a thrown fault for a version
 * above one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "test_support.hpp"
#include "zelkmodel/error/internal_fault.hpp"
#include "zelkmodel/serializer/compress.hpp"
#include "zelkmodel/serializer/encode.hpp"
#include "zelkmodel/serializer/versionize.hpp"
#include "zstd_stream_internal.hpp"

namespace zelkmodel::serializer {
namespace {

using testing::concat;
using testing::hex;
using testing::to_hex;

// 46 bytes: an expression message, as good a payload as any.
const Bytes kPayload =
    hex("08 02 12 02 01 01 19 00 00 00 00 00 00 F8 3F 22 08 00 00 00 00 00 00 00 40 28 01 32 01 00 "
        "3A 01 01 42 08 00 00 00 00 00 00 08 40 4A 01 01");

Bytes blob_of(const Bytes& payload, Version version, bool compress,
              std::optional<std::int32_t> level = std::nullopt) {
  Result<Bytes> blob =
      encode_blob(version, compress, level, [&](auto& sink) { sink.raw_bytes(ByteView(payload)); });
  EXPECT_TRUE(blob.has_value()) << blob.error().display();
  return blob.value_or(Bytes{});
}

// Reads the outer two layers as the decoders do.
std::expected<Versioned, IoFailure> open(const Bytes& blob) {
  return Versioned::from_bytes(blob).decompress();
}

TEST(Envelope, UncompressedGoldenBlobs) {
  struct Case {
    Version version;
    Bytes payload;
    Bytes want;
  };
  // The lengths nest: 46 payload bytes (2E) plus a two-byte header make 48 (30). Defaults take no
  // bytes: version 0 is left out, and with an empty payload the data fields go too, leaving
  // nothing for version 0 and 08 01 for version 1.
  const Case cases[] = {
      {Version::V0, kPayload, concat(hex("12 30 12 2E"), kPayload)},
      {Version::V1, kPayload, concat(hex("08 01 12 30 12 2E"), kPayload)},
      {Version::V0, {}, {}},
      {Version::V1, {}, hex("08 01")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_hex(c.want));
    EXPECT_EQ(to_hex(blob_of(c.payload, c.version, false)), to_hex(c.want));
    // The layer-by-layer road gives the same bytes.
    Result<Bytes> layer = compress(c.payload, false, std::nullopt);
    ASSERT_TRUE(layer.has_value());
    const auto number = static_cast<std::uint32_t>(c.version);
    EXPECT_EQ(to_hex(SerVersioned{number, *layer}.encode_to_bytes()), to_hex(c.want));
  }
}

TEST(Envelope, CompressedBlobsHoldOneFrame) {
  for (const Version version : {Version::V0, Version::V1}) {
    for (const Bytes& payload : {kPayload, Bytes{}}) {
      SCOPED_TRACE(static_cast<int>(version));
      const Bytes blob = blob_of(payload, version, true);
      const std::expected<SerVersioned, WireError> outer =
          SerVersioned::decode_from_bytes(blob, DecodeOptions());
      ASSERT_TRUE(outer.has_value());
      EXPECT_EQ(outer->version, static_cast<std::uint32_t>(version));
      const std::expected<SerCompressed, WireError> middle =
          SerCompressed::decode_from_bytes(outer->data, DecodeOptions());
      ASSERT_TRUE(middle.has_value());
      EXPECT_TRUE(middle->compressed);
      EXPECT_FALSE(middle->data.empty());  // an empty payload still makes a frame
      // Only the headers are pinned, since the bytes of a frame can differ between zstd releases.
      // Version 1 puts 08 01 before the data tag 12, while version 0 starts at the tag; the inner
      // layer opens with 08 01 for compressed.
      EXPECT_EQ(to_hex(ByteView(blob).first(version == Version::V1 ? 3 : 1)),
                version == Version::V1 ? "08 01 12" : "12");
      EXPECT_EQ(to_hex(ByteView(outer->data).first(3)), "08 01 12");

      const std::expected<Versioned, IoFailure> back = open(blob);
      ASSERT_TRUE(back.has_value()) << back.error().message;
      EXPECT_EQ(back->data, payload);
      EXPECT_EQ(back->version, version);
    }
  }
}

TEST(Envelope, EveryBlobReadsBack) {
  Bytes large(200000);
  // The pattern keeps the low eight bits of i * i / 128, so i = 200 gives 312 - 256 = 56. At
  // 200000 bytes the payload is larger than one zstd block can hold (128 KiB), so its frame needs
  // more than one.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * i >> 7);
  for (const Bytes& payload : {kPayload, Bytes{}, large}) {
    for (const Version version : {Version::V0, Version::V1}) {
      for (const bool compress : {false, true}) {
        SCOPED_TRACE(std::to_string(payload.size()) + (compress ? " compressed" : ""));
        const std::expected<Versioned, IoFailure> back = open(blob_of(payload, version, compress));
        ASSERT_TRUE(back.has_value()) << back.error().message;
        EXPECT_EQ(back->data, payload);
        EXPECT_EQ(back->version, version);
      }
    }
  }
}

TEST(Envelope, ReadsLeniently) {
  struct Case {
    const char* label;
    Bytes input;
    std::optional<Version> version;
    Bytes payload;
  };
  // The wide version is 2^32 + 1, whose low 32 bits are 1. 10 04 gives the data field as a varint
  // and 0E is an invalid tag, so both inputs fail to parse as an envelope and come back whole,
  // without a version; the 2 in the second is never judged. In the last case 0A makes field 1
  // length-delimited where the flag is a varint, so those bytes are the payload.
  const Case cases[] = {
      {"the empty blob", {}, Version::V0, {}},
      {"a version wider than 32 bits keeps its low bits",
       hex("08 81 80 80 80 10 12 04 12 02 AB CD"), Version::V1, hex("AB CD")},
      {"the last data field wins", hex("12 03 12 01 AA 12 03 12 01 BB"), Version::V0, hex("BB")},
      {"unknown fields are skipped", hex("18 05 12 05 12 01 AA 18 01 25 00 00 00 00"), Version::V0,
       hex("AA")},
      {"input that is no envelope is bare data", hex("10 04 1A 01 00"), std::nullopt,
       hex("10 04 1A 01 00")},
      {"a version of 2 in input that is no envelope is no fault", hex("08 02 0E"), std::nullopt,
       hex("08 02 0E")},
      {"data that is no compression layer is the payload", hex("12 04 0A 02 01 02"), Version::V0,
       hex("0A 02 01 02")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::expected<Versioned, IoFailure> v = open(c.input);
    ASSERT_TRUE(v.has_value()) << v.error().message;
    EXPECT_EQ(v->version, c.version);
    EXPECT_EQ(to_hex(v->data), to_hex(c.payload));
  }
}

// from_bytes itself throws, before any decompression, but only when the input parses as an
// envelope; 08 02 0E above does not and stays bare data. The last input here is 2^32 - 1.
TEST(Envelope, VersionAboveOneIsAnInternalFault) {
  for (const char* input : {"08 02", "08 02 12 02 12 00", "08 FF FF FF FF 0F"}) {
    SCOPED_TRACE(input);
    try {
      (void)Versioned::from_bytes(hex(input));
      ADD_FAILURE() << "no fault";
    } catch (const error::InternalFault& fault) {
      EXPECT_STREQ(fault.what(), "unkown version");
    }
  }
}

TEST(Envelope, DecompressionFailuresAndConcatenatedFrames) {
  const Result<Bytes> one = internal::zstd_compress(kPayload, 3);
  const Result<Bytes> two = internal::zstd_compress(hex("01 02 03"), 19);
  ASSERT_TRUE(one.has_value() && two.has_value());
  const auto blob_with_frames = [](const Bytes& frames) {
    const Bytes layer = SerCompressed{true, frames}.encode_to_bytes();
    return SerVersioned{0, layer}.encode_to_bytes();
  };

  const std::expected<Versioned, IoFailure> both = open(blob_with_frames(concat(*one, *two)));
  ASSERT_TRUE(both.has_value()) << both.error().message;
  EXPECT_EQ(both->data, concat(kPayload, hex("01 02 03")));

  struct Case {
    const char* label;
    Bytes frames;
    const char* failure;
  };
  // No frame at all under a set flag counts as incomplete, not as an empty payload, since even
  // that makes a frame. A complete first frame does not save the read when the next is cut after
  // six bytes. The last input does not open with zstd's magic number, so it is refused for its
  // kind and not its length.
  const Case cases[] = {
      {"no frame", {}, "incomplete frame"},
      {"a truncated frame", Bytes(one->begin(), one->end() - 3), "incomplete frame"},
      {"a frame, then part of another", concat(*one, Bytes(two->begin(), two->begin() + 6)),
       "incomplete frame"},
      {"no frame at all", hex("01 02 03 04 05 06 07 08"), "Unknown frame descriptor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::expected<Versioned, IoFailure> v = open(blob_with_frames(c.frames));
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().message, c.failure);
  }
}

TEST(Envelope, CompressionLevelsFollowZstdRules) {
  // zstd reads 0 as its default level, takes negative ones as faster settings and stops at 22.
  // Levels outside its range must still give a frame that reads back, so the encoder may not
  // refuse them.
  for (const std::int32_t level : {0, 1, -5, 22, 100, std::numeric_limits<std::int32_t>::min(),
                                   std::numeric_limits<std::int32_t>::max()}) {
    SCOPED_TRACE(level);
    const std::expected<Versioned, IoFailure> back =
        open(blob_of(kPayload, Version::V0, true, level));
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(back->data, kPayload);
  }
}

}  // namespace
}  // namespace zelkmodel::serializer
