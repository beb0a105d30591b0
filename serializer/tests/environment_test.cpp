/*
 * Tests how a variable environment becomes message bytes and is read back, for message versions 0
 * and 1. Small builders make environments with known ids, while hand-written hex supplies messages
 * the writer would not produce. v0_blob and v1_blob put such a payload into an uncompressed
 * envelope whose version picks the reader; must_read then gives the environment, and read_error
 * the text of the refusal. The format keeps parallel lists per variable type, with bounds, ghosts
 * and twins in lists of their own. Each read gives the environment a fresh id, so comparisons look
 * at variables or records and not at identity.
 */
#include "zelkmodel/serializer/encodables/environment.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "hand_made.hpp"
#include "test_support.hpp"
#include "versions/v0/environment.hpp"
#include "versions/v1/environment.hpp"
#include "zelkmodel/serializer/encodables/model.hpp"

namespace zelkmodel::serializer {
namespace {

using core::Bound;
using core::Environment;
using core::LazyBounds;
using core::VarId;
using core::Vtype;
using testing::concat;
using testing::expect_same_variables;
using testing::hex;
using testing::must_read;
using testing::read_error;
using testing::to_hex;

VarId add(Environment& env, const char* name, Vtype vtype,
          std::optional<LazyBounds> bounds = std::nullopt) {
  const Result<VarId> id = env.insert(name, vtype, bounds);
  // A refused insertion marks the test as failed but does not stop it: the helper then returns id
  // 0, so id checks further on may fail as a consequence. The streamed error is evaluated only
  // when the expectation fails, which is when an error exists.
  EXPECT_TRUE(id.has_value()) << id.error().display();
  return id.value_or(0);
}

// x (Binary, 0), s (Spin, 1), n (Integer [0, 10], 2), r (Real [-1.5, Unbounded), 3).
Environment four_types() {
  Environment env;
  add(env, "x", Vtype::Binary);
  add(env, "s", Vtype::Spin);
  add(env, "n", Vtype::Integer, LazyBounds{Bound::bounded(0), Bound::bounded(10)});
  // The upper end is left to the default of the type, which for Real is unbounded: the golden
  // bytes hold a has-upper flag of 00 (82 01 01 00) and no upper value at all.
  add(env, "r", Vtype::Real, LazyBounds{Bound::bounded(-1.5), std::nullopt});
  return env;
}

// x takes id 0 and the twin the next free id, 1. The golden test checks the link in both
// directions, x to 1 and the twin back to 0.
Environment binary_and_twin() {
  Environment env;
  const VarId x = add(env, "x", Vtype::Binary);
  EXPECT_TRUE(env.insert_inverted(x).has_value());
  return env;
}

// Integers a (0) and c (2) with default bounds; id 1 was removed.
Environment integers_with_gap() {
  Environment env;
  add(env, "a", Vtype::Integer);
  add(env, "b", Vtype::Integer);
  add(env, "c", Vtype::Integer);
  // The other variables keep their ids 0 and 2, so the message has to name id 1 as a ghost and the
  // ids stay sparse after reading.
  env.remove(1);
  return env;
}

// An uncompressed version-0 envelope around `payload`, as `encode` would write it.
Bytes v0_blob(const Bytes& payload) {
  return encode_message([&](auto& blob) {
    // No version is stated, since version 0 is what a missing field 1 means. The payload sits in
    // field 2 of a layer which is itself field 2 of the blob, so 9 payload bytes are preceded by
    // 12 0B 12 09.
    blob.nested(2, [&](auto& layer) { layer.bytes_field(2, payload); }, Presence::WhenNotEmpty);
  });
}

// Same nesting as for version 0, after a field 1 that states the version. An empty payload
// therefore still leaves the bytes 08 01, which keep it apart from an empty version-0 blob.
Bytes v1_blob(const Bytes& payload) {
  return encode_message([&](auto& blob) {
    blob.uint32_field(1, 1);
    blob.nested(2, [&](auto& layer) { layer.bytes_field(2, payload); }, Presence::WhenNotEmpty);
  });
}

// Each key byte is the field number times 8 plus the wire type: 10 is varcount (field 2), 1A to 32
// the id lists of binary, spin, integer and real, 3A to 52 their names in the same order. Then
// come has-lower flags, has-upper flags and bound values for integers (24 40 ends the double 10.0)
// and for reals (F8 BF ends -1.5). 98 01 is variables_len, here 4. The bars only separate the
// fields.
const char* const kFourTypes =
    "10 04 | 1A 01 00 | 22 01 01 | 2A 01 02 | 32 01 03 | 3A 01 78 | 42 01 73 | 4A 01 6E | "
    "52 01 72 | 5A 01 01 | 62 01 01 | 6A 08 00 00 00 00 00 00 00 00 | "
    "72 08 00 00 00 00 00 00 24 40 | 7A 01 01 | 82 01 01 00 | "
    "8A 01 08 00 00 00 00 00 00 F8 BF | 98 01 04";
// The twin is missing from the binary lists: its id 1 stands in field 21 (AA 01) and its name ~x
// in field 22 (B2 01). It still counts in varcount and variables_len, both 2.
const char* const kTwin = "10 02 | 1A 01 00 | 3A 01 78 | 98 01 02 | AA 01 01 01 | B2 01 02 7E 78";
// Both integers have lower bound 0.0 and no upper one, hence two true has-lower flags, two false
// has-upper flags and 16 bytes of lower values. variables_len is 3, the largest id plus one,
// although varcount is 2; field 20 (A2 01) lists the ghost 1.
const char* const kGap =
    "10 02 | 2A 02 00 02 | 4A 01 61 4A 01 63 | 5A 02 01 01 | 62 02 00 00 | "
    "6A 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 | 98 01 03 | A2 01 01 01";

TEST(EnvironmentMessage, GoldenEncodingsDecodeToTheSameVariables) {
  struct Case {
    const char* label;
    Environment env;
    const char* bytes;
  };
  // With no variables the message is not empty: variables_len is written as 1, as if the largest
  // id were 0. The reader must not take that for a next id.
  const Case cases[] = {
      {"four types", four_types(), kFourTypes},
      {"no variables", Environment(), "98 01 01"},
      {"a twin", binary_and_twin(), kTwin},
      {"a removed id", integers_with_gap(), kGap},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Bytes payload = v0::SerEnvironment::create(c.env).encode_to_bytes();
    // Both sides go through to_hex so that a mismatch prints as readable bytes; hex first drops
    // the bars and spaces of the golden text.
    EXPECT_EQ(to_hex(payload), to_hex(hex(c.bytes)));
    const Environment back = must_read(v0_blob(payload));
    expect_same_variables(back, c.env);
    EXPECT_NE(back.id(), c.env.id());
  }
  const Environment twin = must_read(v0_blob(hex(kTwin)));
  EXPECT_EQ(twin[0].inverted, std::optional<VarId>(1));
  EXPECT_EQ(twin[1].inverted, std::optional<VarId>(0));
  const Environment gap = must_read(v0_blob(hex(kGap)));
  // The next id comes from the largest id, 2 + 1 = 3, and not from the count of two variables.
  EXPECT_EQ(gap.next_id(), 3u);
  EXPECT_FALSE(gap[2].bounds.upper.is_bounded());
}

TEST(EnvironmentMessage, GhostsAndVariablesLenDescribeRemovedIds) {
  Environment only_three;
  for (const char* name : {"a", "b", "c", "d"}) add(only_three, name, Vtype::Binary);
  // Only id 3 is left. The ghosts are then 1 and 2 but not 0, so a missing id 0 has to be inferred
  // by whoever reads the message, and variables_len is 3 + 1 = 4.
  for (VarId id : {0u, 1u, 2u}) only_three.remove(id);
  const v0::SerEnvironment m = v0::SerEnvironment::create(only_three);
  EXPECT_EQ(m.ghosts, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(m.variables_len, 4u);

  Environment last_removed;
  for (const char* name : {"a", "b", "c"}) add(last_removed, name, Vtype::Binary);
  // Id 2 lies above the largest id left, so it becomes neither a ghost nor part of variables_len,
  // which is 1 + 1 = 2. Nothing in a version-0 message records that it was ever in use.
  last_removed.remove(2);
  EXPECT_EQ(v0::SerEnvironment::create(last_removed).variables_len, 2u);
  // The rebuilt environment follows its largest id, so id 2 is handed out again.
  Environment back = must_read(v0_blob(v0::SerEnvironment::create(last_removed).encode_to_bytes()));
  // The fallback 99 cannot equal the expected id, so a refused insertion fails here too and does
  // not pass as an id.
  EXPECT_EQ(back.insert("d", Vtype::Binary, std::nullopt).value_or(99), 2u);
}

// Every id below the next is a variable, a ghost or one of those the message's bytes pay for
// (2^20, and 16 per byte): a message that merely states a large id is refused, since walking
// the ids of what it would decode to (to encode, hash or evaluate it) would cost what its
// bytes do not pay for.
TEST(EnvironmentMessage, IdsBeyondWhatTheMessageListsAreRefused) {
  // Builds the full refusal text. `next` is the largest id plus one or the stated next id,
  // `listed` counts distinct variables and ghosts, and `bytes` counts known fields with their keys
  // and lengths, without the envelope: 1A 04 80 84 AF 5F 3A 01 78 is 9 bytes.
  const auto refusal = [](std::uint64_t next, std::uint64_t listed, std::uint64_t bytes) {
    return "decoding failed: the ids run up to the next id " + std::to_string(next) +
           ", but the message lists only " + std::to_string(listed) +
           " of them (variables and ghosts) in " + std::to_string(bytes) +
           " bytes of known fields; at most 1048576 and 16 per byte may go unlisted";
  };
  struct Case {
    const char* label;
    Bytes blob;
    std::string error;  // empty: reads
  };
  // One variable of id 3e6 and ghosts: every id below it but 0, or 0 repeated.
  const auto with_ghosts = [](std::vector<std::uint32_t> ghosts) {
    return v0_blob(encode_message([&](auto& sink) {
      sink.packed_varints(3, std::vector<std::uint32_t>{3'000'000});
      sink.repeated_strings(7, std::vector<std::string>{"x"});
      sink.packed_varints(20, ghosts);
    }));
  };
  // Holds 1 to 2,999,999. Together with the variable 3,000,000 that lists every id below the next
  // one except 0, so a single id goes unlisted and the message reads, large as its ids are.
  std::vector<std::uint32_t> gaps(2'999'999);
  for (std::uint32_t k = 0; k < gaps.size(); ++k) gaps[k] = k + 1;
  // One variable of id 0 and the next id `next`, in 11 bytes.
  const auto next_of = [](std::uint32_t next) {
    return v1_blob(concat(hex("1A 01 00 3A 01 78 A0 01"), testing::varint(next)));
  };
  // One listed variable, the free 2^20 ids and 16 for each of the 11 bytes: 1 + 1,048,576 + 176 =
  // 1,048,753. That value and its successor both take three varint bytes, so going one over
  // changes the next id without changing the allowance.
  const std::uint32_t most = 1 + 1'048'576 + 16 * 11;
  // The repeated ghosts show that distinct ids count, not list entries. The message has 6 bytes
  // for the id, 3 for the name and 5 + 100,000 for the ghosts, 100,014 in all. It lists two ids
  // (the variable and ghost 0), so 2 + 1,048,576 + 1,600,224 = 2,648,802 is the highest next id it
  // may have, below the 3,000,001 it needs.
  const Case cases[] = {
      {"one variable of id 2e8", v0_blob(hex("1A 04 80 84 AF 5F 3A 01 78")),
       refusal(200'000'001, 1, 9)},
      {"ghosts listing the gaps", with_ghosts(gaps), ""},
      {"ghosts repeating one id", with_ghosts(std::vector<std::uint32_t>(100'000, 0)),
       refusal(3'000'001, 2, 100'014)},
      {"the same in version 1", v1_blob(hex("1A 04 80 84 AF 5F 3A 01 78")),
       refusal(200'000'001, 1, 9)},
      {"a next id of 2e8 + 1 (version 1)", v1_blob(hex("1A 01 00 3A 01 78 A0 01 81 84 AF 5F")),
       refusal(200'000'001, 1, 12)},
      {"as many ids as the bytes pay for", next_of(most), ""},
      {"one id more", next_of(most + 1), refusal(most + 1, 1, 11)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.error.empty()) {
      EXPECT_EQ(must_read(c.blob).size(), 1u);
    } else {
      EXPECT_EQ(read_error(c.blob), c.error);
    }
  }

  // 14 bytes of blob whose environment would make encoding alone list 2e8 ghosts.
  if (testing::mapped_bytes() == 0) GTEST_SKIP() << "no /proc/self/statm";
  // The callback succeeds both when the blob is refused and when the environment it gives can be
  // encoded within the limit. It checks the cost alone; the exact refusal of this blob is the
  // table's concern.
  EXPECT_EQ(testing::run_limited([&] {
              const testing::EnvOutcome read = testing::read_environment(cases[0].blob);
              const auto* env = std::get_if<Environment>(&read);
              return env == nullptr || encode(*env, false, std::nullopt).has_value();
            }),
            0);
}

// The allowance counts the bytes of known fields only, which a look never cuts: an unknown
// field pays for nothing, so that a blob reads alike plain or compressed, streamed under any
// schedule, alone or as a model's environment, refusal texts included.
TEST(EnvironmentMessage, TheIdAllowanceCountsKnownFieldsOnEveryPath) {
  constexpr std::uint64_t kFree = 1'048'576;
  // x (Binary) and the next id `next`: version 0 places x at `next - 1` (no ghosts), version 1
  // at 0 and states `next`.
  const auto known_of = [](Version version, std::uint32_t next) {
    // The hard-coded length 1A 03 is right only while `next - 1` takes exactly three varint bytes,
    // that is from 16,384 up to 2,097,151. The known fields are then 8 bytes in version 0 and 11
    // in version 1.
    return version == Version::V0
               ? concat(hex("1A 03"), concat(testing::varint(next - 1), hex("3A 01 78")))
               : concat(hex("1A 01 00 3A 01 78 A0 01"), testing::varint(next));
  };
  // "read", the error's display, or "io: " and the failure's message.
  const auto read_as = [](bool model, const Bytes& blob, const DecodeOptions& options) {
    // Opening and decoding fail in different ways, so the two are reported differently: an I/O
    // failure gets the prefix "io: ", which no expected text has, and thus shows up as a mismatch.
    const std::expected<Versioned, IoFailure> opened =
        model ? open_blob<core::Model>(blob, options) : open_blob<Environment>(blob, options);
    if (!opened) return "io: " + opened.error().message;
    if (model) {
      const Result<core::Model> m = decode<core::Model>(*opened);
      return m ? std::string("read") : m.error().display();
    }
    const Result<Environment> env = decode<Environment>(*opened);
    return env ? std::string("read") : env.error().display();
  };
  for (const Version version : {Version::V0, Version::V1}) {
    for (const bool model : {false, true}) {
      if (model && version == Version::V1) continue;  // a model's environment is version 0
      // Sizes of 0, 64 KiB and 200 KiB. If unknown bytes counted, even the middle size would raise
      // the allowance by more than a million ids and the refusal expected at `allowed + 1` would
      // not come.
      for (const std::uint64_t unknown :
           {std::uint64_t{0}, std::uint64_t{64} << 10, std::uint64_t{200} << 10}) {
        // 3-byte ids: the known bytes, and so the allowance, are the same for each next id.
        const std::uint64_t allowed = 1 + kFree + 16 * known_of(version, kFree).size();
        // The last two values straddle the limit: 1 + 1,048,576 + 16 * 8 = 1,048,705 for version 0
        // and 1,048,753 for version 1 must read, one more must not.
        for (const std::uint64_t next : {allowed - 1, allowed, allowed + 1}) {
          const Bytes known = known_of(version, static_cast<std::uint32_t>(next));
          // The unknown field 100 comes first, so the fields that matter lie behind up to 200 KiB
          // of data that the reader has to pass over.
          const Bytes message =
              unknown == 0
                  ? known
                  : concat(concat(testing::record_head(100, unknown), Bytes(unknown, 0)), known);
          // In a model the environment is field 3 and "Min" in field 5 is the sense. The expected
          // text still uses known.size(), the bytes of the environment alone, so fields of the
          // model around it must not add to the allowance.
          const Bytes payload =
              model ? concat(testing::record(3, message), testing::record(5, Bytes{'M', 'i', 'n'}))
                    : message;
          SCOPED_TRACE(std::string(model ? "model, " : "") + "version " +
                       std::to_string(static_cast<int>(version)) + ", " + std::to_string(unknown) +
                       " unknown bytes, next id " + std::to_string(next));
          const std::string want =
              next <= allowed
                  ? "read"
                  : "decoding failed: the ids run up to the next id " + std::to_string(next) +
                        ", but the message lists only 1 of " + "them (variables and ghosts) in " +
                        std::to_string(known.size()) +
                        " bytes of known fields; at most 1048576 and 16 per byte may "
                        "go unlisted";
          for (const bool compress : {false, true}) {
            const Bytes blob =
                encode_blob(model ? Version::V0 : version, compress, std::nullopt, [&](auto& sink) {
                  sink.raw_bytes(ByteView(payload));
                }).value();
            for (const DecodeOptions& options : testing::swept_schedules()) {
              // An assertion, not an expectation: 54 blobs are each read under all the schedules,
              // and one broken rule would otherwise repeat its message for a great many of them.
              ASSERT_EQ(read_as(model, blob, options), want)
                  << (compress ? "compressed" : "plain") << ", looks from "
                  << options.schedule().first << " every " << options.schedule().window;
            }
          }
        }
      }
    }
  }
}

// What the writer writes reads back, however sparse its ids: the ghosts list the gaps.
TEST(EnvironmentMessage, SparseEnvironmentsTheWriterWritesReadBack) {
  Environment sparse;
  for (int k = 0; k < 200'000; ++k) add(sparse, ("v" + std::to_string(k)).c_str(), Vtype::Real);
  std::vector<VarId> gone;
  for (VarId id = 0; id < 200'000; ++id) {
    // Keeps ids 7, 50,007, 100,007 and 150,007, the four that the size check below expects.
    if (id % 50'000 != 7) gone.push_back(id);
  }
  // Removes the 199,996 collected ids in one call, after the loop that gathers them.
  sparse.remove_many(gone);
  ASSERT_EQ(sparse.size(), 4u);
  for (const bool compress : {false, true}) {
    const Environment back = must_read(encode(sparse, compress, std::nullopt).value());
    testing::expect_same_records(back, sparse);
    EXPECT_EQ(back.next_id(), 150'008u);  // 1 + the largest id, as version 0 reads
  }
  // Nested in a model too.
  core::Model model =
      core::Model::with_env("m", types::Sense::Minimize, core::ArcEnv(sparse.deep_clone()));
  core::Expression objective(model.env());
  // Uses the largest id, so decoding the objective works only if the model's environment came back
  // with its sparse ids and not renumbered from 0.
  objective.linear_part().add(150'007, 2.0);
  model.set_objective(std::move(objective));
  const Bytes blob = encode(model, true, std::nullopt).value();
  const Result<core::Model> back = decode<core::Model>(open_blob<core::Model>(blob).value());
  ASSERT_TRUE(back.has_value()) << back.error().display();
  testing::expect_same_records(*back->env().read(), sparse);
  EXPECT_EQ(back->objective.linear_part().size(), 1u);
}

TEST(EnvironmentMessage, ZeroBytesAndEmptyMessagesGiveEmptyEnvironments) {
  // In order: no bytes at all, version 0 with a variables_len of 1 but no variables, version 1
  // with a stated next id of 0, and version 1 with an empty message. The second shows that
  // variables_len is not taken as the next id, which is 0 in all four.
  for (const Bytes& blob :
       {Bytes{}, v0_blob(hex("98 01 01")), v1_blob(hex("A0 01 00")), v1_blob(Bytes{})}) {
    SCOPED_TRACE(to_hex(blob));
    const Environment env = must_read(blob);
    EXPECT_EQ(env.size(), 0u);
    EXPECT_EQ(env.next_id(), 0u);
  }
}

TEST(EnvironmentMessage, ReadingIsStandardProto3) {
  struct Case {
    const char* label;
    const char* bytes;
    std::vector<std::string> names;
  };
  // The messages are valid on the wire but unlike what the writer makes. 18 00 18 01 gives field 3
  // as two separate varints where a packed list would be 1A 02 00 01. The stated varcount of 7
  // with two variables does no harm, and a second name without an id to go with it is dropped.
  const Case cases[] = {
      {"names the naming rule refuses are kept", "1A 01 00 3A 02 31 78", {"1x"}},
      {"tags 1 and 23 are skipped", "08 07 1A 01 00 3A 01 78 BA 01 01 01", {"x"}},
      {"an unpacked id list reads like a packed one", "18 00 18 01 3A 01 78 3A 01 79", {"x", "y"}},
      {"varcount is not trusted", "10 07 1A 02 00 01 3A 01 78 3A 01 79", {"x", "y"}},
      {"fields come in any order", "3A 01 78 98 01 09 1A 01 00", {"x"}},
      {"longer lists are read as far as needed", "1A 01 00 3A 01 78 3A 01 79", {"x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Environment env = must_read(v0_blob(hex(c.bytes)));
    std::vector<std::string> names;
    for (const core::Variable& v : env.records()) names.push_back(v.name.str());
    EXPECT_EQ(names, c.names);
  }
}

TEST(EnvironmentMessage, EveryDecodedEnvironmentHasAFreshId) {
  const Result<Bytes> blob = encode(four_types(), false, std::nullopt);
  ASSERT_TRUE(blob.has_value());
  const Environment a = must_read(*blob);
  const Environment b = must_read(*blob);
  EXPECT_NE(a.id(), b.id());
}

// What the naming rule would refuse but stored data may hold: odd names, sparse ids, and
// bounds of -0.0, -inf and NaN.
Environment odd_environment() {
  // Variables are created on their own here, outside an environment, because these names, such as
  // the empty one, are not meant to pass the rule that applies to inserted names.
  const auto var = [](const char* name, Vtype vtype, std::optional<LazyBounds> bounds) {
    Result<core::Variable> v = core::Variable::create(name, vtype, bounds);
    EXPECT_TRUE(v.has_value());
    return v.value_or(core::Variable{});
  };
  std::vector<std::pair<VarId, core::Variable>> records;
  records.emplace_back(0, var("x", Vtype::Binary, std::nullopt));
  records.emplace_back(7, var("~x", Vtype::InvertedBinary, std::nullopt));
  // The records are handed over finished, so both halves of the twin link must be set by hand: 0
  // points to 7 and 7 back to 0.
  records[0].second.inverted = 7;
  records[1].second.inverted = 0;
  records.emplace_back(2, var("", Vtype::Real, std::nullopt));
  records.emplace_back(4, var("\xC3\xA9t\xC3\xA9", Vtype::Spin, std::nullopt));
  records.emplace_back(5, var("k", Vtype::Integer, LazyBounds{Bound(), Bound::bounded(-0.0)}));
  // NaN is unequal even to itself and -0.0 equals 0.0, so a plain == on bounds would reject a
  // correct copy of this variable and miss a lost sign on k.
  records.emplace_back(9,
                       var("q", Vtype::Real,
                           LazyBounds{Bound::bounded(-std::numeric_limits<double>::infinity()),
                                      Bound::bounded(std::numeric_limits<double>::quiet_NaN())}));
  Result<Environment> env = Environment::restore(std::move(records), std::nullopt);
  EXPECT_TRUE(env.has_value());
  return env ? std::move(*env) : Environment();
}

TEST(EnvironmentMessage, BlobsRoundTripCompressedOrNot) {
  for (const Environment& env : {four_types(), odd_environment()}) {
    for (const bool compress : {false, true}) {
      SCOPED_TRACE(compress);
      const Result<Bytes> blob = encode(env, compress, std::nullopt);
      ASSERT_TRUE(blob.has_value()) << blob.error().display();
      expect_same_variables(must_read(*blob), env);
    }
  }
}

TEST(EnvironmentMessage, BareMessagesAreReadAsVersionZero) {
  // A non-empty version-0 message starts with field 2 as a varint: no envelope can.
  const Environment env = four_types();
  // The golden text starts with 10, field 2 as a varint; the field 2 of an envelope is a nested
  // record and starts with 12.
  expect_same_variables(must_read(hex(kFourTypes)), env);
}

TEST(EnvironmentMessageV1, GoldenDecodings) {
  // Version 1 stores no name for a twin. The flag list BA 01 says that x has one, AA 01 gives its
  // id 1, and the reader derives the name ~x and the bounds 0 and 1 itself.
  const Environment twin =
      must_read(v1_blob(hex("10 02 | 1A 01 00 | 3A 01 78 | A0 01 02 | AA 01 01 01 | BA 01 01 01")));
  expect_same_variables(twin, binary_and_twin());
  EXPECT_EQ(twin[1].name.str(), "~x");
  EXPECT_EQ(twin[1].bounds.debug(), "Bounds { lower: Bounded(0), upper: Bounded(1) }");
}

TEST(EnvironmentMessageV1, NextIdAndTwinFlags) {
  struct Case {
    const char* label;
    const char* bytes;
    std::vector<VarId> ids;
    VarId next_id;
  };
  // The stated next id is a lower limit: 10 is kept above the largest id 1, but 3 is raised to 6
  // when id 5 is in use. The twin list has one entry per true flag, not per binary variable, so
  // with the flags 00 01 its single id 5 belongs to the second variable, and without flags the id
  // 7 is not used.
  const Case cases[] = {
      {"next_idx is kept", "1A 02 00 01 3A 01 61 3A 01 62 A0 01 0A", {0, 1}, 10},
      {"without next_idx the largest id follows", "1A 02 00 01 3A 01 61 3A 01 62", {0, 1}, 2},
      {"a next_idx in use is raised", "1A 02 00 05 3A 01 61 3A 01 62 A0 01 03", {0, 5}, 6},
      {"no flags, no twins", "1A 01 00 3A 01 61 AA 01 01 07", {0}, 1},
      {"only flagged variables get twins",
       "1A 02 00 01 3A 01 61 3A 01 62 AA 01 01 05 BA 01 02 00 01",
       {0, 1, 5},
       6},
      {"tags 19 and 22 are skipped", "1A 01 00 3A 01 61 98 01 09 B2 01 01 7A", {0}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Environment env = must_read(v1_blob(hex(c.bytes)));
    EXPECT_EQ(std::vector(env.ids().begin(), env.ids().end()), c.ids);
    EXPECT_EQ(env.next_id(), c.next_id);
  }
}

TEST(EnvironmentMessageV1, WriterRoundTripsThroughTheVersionOneReader) {
  Environment env = four_types();
  const VarId y = add(env, "y", Vtype::Binary);
  ASSERT_TRUE(env.insert_inverted(y).has_value());
  add(env, "z", Vtype::Binary);
  // Leaves a gap below ids still in use, and y stands between two binary variables without a twin.
  // The flags for x, y and z must therefore come out as false, true, false for the twin to find
  // its variable again.
  env.remove(1);
  add(env, "w", Vtype::Real);
  const Environment back = must_read(v1_blob(v1::SerEnvironment::create(env).encode_to_bytes()));
  expect_same_variables(back, env);
}

TEST(EnvironmentMessage, CorruptMessagesFail) {
  const std::string protocol = "decoding failed: failed to decode Protobuf message: ";
  struct Case {
    const char* label;
    Bytes blob;
    std::string error;
  };
  // Two binary variables (ids 0 and 1) named `a` and `b`, or a twin (id 1) named `b`.
  const auto named = [](std::string a, std::string b, bool twin) {
    // In the twin form the second name goes to field 22 with id 1 in field 21; otherwise both
    // names belong to the binary ids 0 and 1.
    return v0_blob(encode_message([&](auto& sink) {
      sink.packed_varints(3,
                          twin ? std::vector<std::uint32_t>{0} : std::vector<std::uint32_t>{0, 1});
      sink.repeated_strings(7, twin ? std::vector<std::string>{a} : std::vector<std::string>{a, b});
      if (twin) {
        sink.packed_varints(21, std::vector<std::uint32_t>{1});
        sink.repeated_strings(22, std::vector<std::string>{b});
      }
    }));
  };
  const std::string long_name(300, 'x');
  // Errors on the wire carry the protobuf prefix and the field's name; broken rules between the
  // lists have texts of their own. The last possible id, 4,294,967,295, would need a next id
  // beyond 32 bits and is refused as out of range, ahead of the id allowance that it exceeds as
  // well. A twin needs a binary variable whose name is its own without the leading ~, and another
  // twin does not count as one.
  const Case cases[] = {
      // A name is quoted as the readers quote their text: escaped, at most 200 bytes.
      {"a twin name holding terminal controls", named("a", "~\x1b[2J\x1b]0;t\x07", true),
       "decoding failed: inverted variable ~\\u{1b}[2J\\u{1b}]0;t\\u{7} has no binary "
       "variable to invert"},
      {"one name twice, holding a format character", named("\ufeffx", "\ufeffx", false),
       "decoding failed: duplicate variable name \\u{feff}x"},
      {"one long name twice", named(long_name, long_name, false),
       "decoding failed: duplicate variable name " + long_name.substr(0, 200) +
           "... (100 more bytes cut)"},
      {"varcount not a varint", v0_blob(hex("12 00")),
       protocol + "SerEnvironment.varcount: invalid wire type: LengthDelimited (expected Varint)"},
      {"a name that is not UTF-8", v0_blob(hex("1A 01 00 3A 01 FF")),
       protocol + "SerEnvironment.binary_names: invalid string value: data is not UTF-8 encoded"},
      {"a broken key", v0_blob(hex("1A 01 00 FF")), protocol + "invalid varint"},
      {"next_idx as a list (version 1)", v1_blob(hex("A2 01 01 01")),
       protocol + "SerEnvironment.next_idx: invalid wire type: LengthDelimited (expected Varint)"},
      {"fewer names than ids", v0_blob(hex("1A 02 00 01 3A 01 61")),
       "decoding failed: binary_names is shorter than binary"},
      {"fewer spin names than ids", v0_blob(hex("22 01 00")),
       "decoding failed: spin_names is shorter than spin"},
      {"fewer twin names than twins", v0_blob(hex("AA 01 01 00")),
       "decoding failed: inverted_binary_names is shorter than inverted_binary"},
      {"fewer flags than integers", v0_blob(hex("2A 01 00 4A 01 61 5A 00 62 01 00")),
       "decoding failed: integer_bounds_has_lower is shorter than integer"},
      {"fewer bound values than true flags", v0_blob(hex("32 01 00 52 01 61 7A 01 00 82 01 01 01")),
       "decoding failed: real_bounds_upper is shorter than the true flags of "
       "real_bounds_has_upper"},
      {"a twin without its binary variable", v0_blob(hex("AA 01 01 00 B2 01 02 7E 79")),
       "decoding failed: inverted variable ~y has no binary variable to invert"},
      {"a twin not named after a binary variable",
       v0_blob(hex("1A 01 00 3A 01 78 AA 01 01 01 B2 01 01 78")),
       "decoding failed: inverted variable x has no binary variable to invert"},
      {"a twin of a twin",
       v0_blob(hex("1A 01 00 3A 01 78 AA 01 02 01 02 B2 01 02 7E 78 B2 01 03 7E 7E 78")),
       "decoding failed: inverted variable ~~x has no binary variable to invert"},
      {"one id twice", v0_blob(hex("1A 01 00 3A 01 78 22 01 00 42 01 79")),
       "decoding failed: duplicate variable id 0"},
      {"one name twice", v0_blob(hex("1A 01 00 3A 01 78 22 01 01 42 01 78")),
       "decoding failed: duplicate variable name x"},
      {"the last possible id", v0_blob(hex("1A 05 FF FF FF FF 0F 3A 01 78")),
       "decoding failed: variable id 4294967295 out of range"},
      {"an integer bound that is not whole",
       v0_blob(hex("2A 01 00 4A 01 61 5A 01 01 62 01 00 6A 08 00 00 00 00 00 00 F8 3F")),
       "invalid bounds: Invalid lower bound for integer variable."},
      {"fewer flags than binary variables (version 1)",
       v1_blob(hex("1A 02 00 01 3A 01 61 3A 01 62 BA 01 01 00")),
       "decoding failed: binary_is_inverted is shorter than binary"},
      {"fewer twin ids than true flags (version 1)",
       v1_blob(hex("1A 02 00 01 3A 01 61 3A 01 62 AA 01 01 05 BA 01 02 01 01")),
       "decoding failed: inverted_binary is shorter than the true flags of binary_is_inverted"},
      {"a twin id in use (version 1)",
       v1_blob(hex("1A 02 00 01 3A 01 61 3A 01 62 AA 01 01 01 BA 01 02 01 00")),
       "decoding failed: duplicate variable id 1"},
      {"a derived twin name in use (version 1)",
       v1_blob(hex("1A 01 00 3A 01 61 22 01 01 42 02 7E 61 AA 01 01 05 BA 01 01 01")),
       "decoding failed: duplicate variable name ~a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(read_error(c.blob), c.error);
  }
}

}  // namespace
}  // namespace zelkmodel::serializer
