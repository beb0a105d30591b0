/*
 * Checks that models and timings survive the trip to bytes and back, and that bad bytes fail with
 * an exact message. Small and rich sample models are encoded and compared with hand-written hex,
 * or read back and compared with the model they came from. Reading goes through one path: unwrap
 * the envelope, decompress, then decode, with the outcome held as a model, a decoding error or an
 * I/O failure. Corrupt messages are spelled out in hex and wrapped in a valid envelope, so that
 * the failure comes from the message itself.
 */
#include "zelkmodel/serializer/encodables/model.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "test_support.hpp"
#include "versions/v0/model.hpp"
#include "zelkmodel/serializer/encodables/timing.hpp"

namespace zelkmodel::serializer {
namespace {

using core::Constraint;
using core::Expression;
using core::Model;
using core::VarId;
using core::Vtype;
using testing::concat;
using testing::hex;
using testing::to_hex;
using types::Comparator;
using types::Sense;

// Doubles as the wire holds them, eight bytes with the lowest first: 1.0 is 0x3FF0000000000000,
// hence F0 3F at the end. The spaces at both ends let the strings be joined to other hex text.
const std::string k1 = " 00 00 00 00 00 00 F0 3F ";
const std::string k1_5 = " 00 00 00 00 00 00 F8 3F ";
const std::string k2 = " 00 00 00 00 00 00 00 40 ";
const std::string k3 = " 00 00 00 00 00 00 08 40 ";
// The sense field whole: key 2A is field 5 with wire type 2 (5 << 3 | 2 = 0x2A), then length 8 and
// the letters of "Minimize".
const std::string kMinimize = "2A 08 4D 69 6E 69 6D 69 7A 65";

// The payload goes into the envelope as raw bytes and is not parsed on the way, so tests can wrap
// messages that encoding a model would not produce.
Bytes blob(Version version, const Bytes& payload) {
  return *encode_blob(version, false, std::nullopt,
                      [&](auto& sink) { sink.raw_bytes(ByteView(payload)); });
}

// The model message alone, without envelope. It is built with the version 0 types whatever
// envelope a test then puts around it.
Bytes payload(const Model& m) { return v0::SerModel::create(m).value().encode_to_bytes(); }

using Outcome = std::variant<Model, ZelkModelError, IoFailure>;

// `from_bytes`, `decompress`, `decode<Model>`: the road the Python layer takes.
Outcome read_model(ByteView bytes) {
  // Decompression comes first and has its own failure type, so a damaged envelope or frame stays
  // distinct from a message that does not decode.
  std::expected<Versioned, IoFailure> v = Versioned::from_bytes(bytes).decompress();
  if (!v) return v.error();
  Result<Model> m = decode<Model>(*v);
  if (!m) return m.error();
  return std::move(*m);
}

// A failure is recorded with ADD_FAILURE because the ASSERT macros need a function returning void.
// The empty model returned then lets the calling test run on to its other checks.
Model must_read(ByteView bytes) {
  Outcome out = read_model(bytes);
  if (auto* e = std::get_if<ZelkModelError>(&out)) ADD_FAILURE() << e->display();
  if (auto* f = std::get_if<IoFailure>(&out)) ADD_FAILURE() << f->message;
  if (auto* m = std::get_if<Model>(&out)) return std::move(*m);
  return Model::create();
}

// Only a decoding error counts as success here. A model or an I/O failure marks the test as failed
// and gives an empty string, so the caller's comparison with the expected text fails too.
std::string read_error(ByteView bytes) {
  Outcome out = read_model(bytes);
  if (auto* e = std::get_if<ZelkModelError>(&out)) return e->display();
  ADD_FAILURE() << "expected a decoding error for " << to_hex(bytes);
  return {};
}

// "m": 1.5 + 2 x0 + 3 x0 x1 subject to c0: x0 <= 3, over binary x0 and x1.
Model small() {
  Model m = Model::create("m");
  const VarId x0 = m.add_var("x0", Vtype::Binary, std::nullopt).value().id();
  const VarId x1 = m.add_var("x1", Vtype::Binary, std::nullopt).value().id();
  Expression objective(m.env(), 1.5);
  objective.linear_part().add(x0, 2.0);
  core::Quadratic q;
  q.add(x0, x1, 3.0);
  objective.quadratic_part() = std::move(q);
  m.set_objective(std::move(objective));
  Expression lhs(m.env());
  lhs.linear_part().add(x0, 1.0);
  EXPECT_TRUE(
      m.constraints.add_constraint(Constraint::create(lhs, Comparator::Le, 3.0, "c0").value())
          .has_value());
  return m;
}

// Every kind of variable (a removed one and a twin among them) and every kind of term.
Model rich(Sense sense) {
  Model m = Model::create("rich", sense);
  const auto add = [&](const char* name, Vtype vtype, std::optional<core::LazyBounds> b) {
    return m.add_var(name, vtype, b).value();
  };
  const core::VarRef x = add("x", Vtype::Binary, std::nullopt);
  const core::VarRef gone = add("gone", Vtype::Spin, std::nullopt);
  const VarId s = add("s", Vtype::Spin, std::nullopt).id();
  const VarId n = add("n", Vtype::Integer, core::LazyBounds{core::Bound::bounded(-2), {}}).id();
  const VarId r = add("r", Vtype::Real, core::LazyBounds{{}, core::Bound::bounded(2.5)}).id();
  const VarId twin = m.env().insert_inverted(x).value().id();
  // Removed only after the later variables exist, so the gap lies among the ids in use and not at
  // their end, where a rebuilt environment could miss it unnoticed.
  m.env().remove(gone);
  Expression objective(m.env(), -0.5);
  objective.linear_part().add(twin, 4.0);
  objective.linear_part().add(r, 1.0);
  core::Quadratic q;
  q.add(s, n, -1.0);
  q.add(x.id(), x.id(), 2.0);
  objective.quadratic_part() = std::move(q);
  core::HigherOrder ho;
  // The ids are given out of creation order on purpose-neutral terms: n was added after s, yet
  // comes first here.
  ho.add(std::vector<VarId>{n, s, r}, 0.25);
  objective.higher_order_part() = std::move(ho);
  m.set_objective(std::move(objective));
  const Comparator comparators[] = {Comparator::Le, Comparator::Eq, Comparator::Ge};
  // With k = 0, 1, 2 this gives x - r + 1 <= 0, 2n - r + 1 == 2 and 3n - r + 1 >= 4, so each
  // comparator appears once.
  for (int k = 0; k < 3; ++k) {
    Expression lhs(m.env(), 1.0);
    lhs.linear_part().add(k == 0 ? x.id() : n, 1.0 + k);
    lhs.linear_part().add(r, -1.0);
    EXPECT_TRUE(
        m.constraints
            .add_constraint(Constraint::create(std::move(lhs), comparators[k], 2.0 * k).value())
            .has_value());
  }
  return m;
}

// Same name, sense, variables, ids and terms; `got` over its own environment.
void expect_rebuilt(const Model& got, const Model& want) {
  // Decoding makes a new environment, so its id must differ from the original's. The objective and
  // each constraint must then refer to the new one, or their variable ids would be looked up in
  // the wrong place.
  EXPECT_NE(got.env().id(), want.env().id());
  EXPECT_EQ(got.objective.env_id(), got.env().id());
  for (const auto& [key, c] : got.constraints) EXPECT_EQ(c.lhs.env_id(), got.env().id()) << key;
  testing::expect_same_records(*got.env().read(), *want.env().read());
  EXPECT_EQ(got.name, want.name);
  EXPECT_EQ(got.sense, want.sense);
  EXPECT_TRUE(got.equal_contents(want));
  // Ids and term order too: the rebuilt model writes the same bytes.
  EXPECT_EQ(to_hex(payload(got)), to_hex(payload(want)));
}

TEST(ModelMessage, GoldenEncodingNestsTheMessagesOfItsParts) {
  // Each group starts with a key, field << 3 | wire type: 19 is field 3 as a bare 64-bit value,
  // the offset 1.5, while 22 08 is field 4 with eight bytes of content, the linear coefficient 2.
  const std::string objective = "08 02 | 12 02 01 01 | 19" + k1_5 + "| 22 08" + k2 +
                                "| 28 01 | 32 01 00 | 3A 01 01 | 42 08" + k3 + "| 4A 01 01";
  const std::string constraints =
      "0A 0F 08 01 12 01 01 22 08" + k1 + "| 12 08" + k3 + "| 1A 01 00 | 22 02 63 30";
  // 98 01 is a single key in two bytes: field 19 with wire type 0 is 19 << 3 = 152, too large for
  // one varint byte.
  const std::string environment = "10 02 | 1A 02 00 01 | 3A 02 78 30 3A 02 78 31 | 98 01 02";
  // The lengths must follow any change to the parts: 2E is the 46 bytes of the objective, 22 the
  // 34 of the constraints and 11 the 17 of the environment.
  const std::string message = "0A 2E" + objective + "| 12 22" + constraints + "| 1A 11" +
                              environment + "| 22 01 6D |" + kMinimize;
  const Model m = small();
  EXPECT_EQ(to_hex(payload(m)), to_hex(hex(message)));
  // The envelope adds two nested length-delimited records: 0x74 = 116 bytes of message, then 0x76
  // = 118 once the inner key and length are counted. No version field is written for version 0.
  EXPECT_EQ(to_hex(*encode(m, false, std::nullopt)),
            to_hex(concat(hex("12 76 12 74"), hex(message))));
  expect_rebuilt(must_read(blob(Version::V0, hex(message))), m);

  // Without a name, objective terms or constraints only the environment and sense remain.
  const Model bare = Model::with_env("", Sense::Maximize, core::ArcEnv());
  EXPECT_EQ(to_hex(payload(bare)), to_hex(hex("1A 03 98 01 01 | 2A 08 4D 61 78 69 6D 69 7A 65")));
  const Model back = must_read(*encode(bare, false, std::nullopt));
  EXPECT_EQ(back.name, "");
  EXPECT_EQ(back.sense, Sense::Maximize);
  EXPECT_EQ(back.env().len(), 0u);
}

TEST(ModelMessage, RoundTripsGiveANewEnvironmentWithTheSameVariables) {
  for (const Sense sense : {Sense::Minimize, Sense::Maximize}) {
    const Model m = rich(sense);
    for (const bool compress : {false, true}) {
      SCOPED_TRACE(std::string(types::text(sense)) + (compress ? ", compressed" : ""));
      const Result<Bytes> bytes = encode(m, compress, std::nullopt);
      ASSERT_TRUE(bytes.has_value());
      const Model back = must_read(*bytes);
      expect_rebuilt(back, m);
    }
  }
  // One message only: an envelope saying version 1 reads alike, and so does the bare
  // payload, whose first field cannot belong to the envelope.
  const Model m = rich(Sense::Minimize);
  expect_rebuilt(must_read(blob(Version::V1, payload(m))), m);
  // The payload opens with 0A, field 1 as a length-delimited record, whereas the envelope's field
  // 1 is a varint version with key 08.
  expect_rebuilt(must_read(payload(m)), m);
}

TEST(ModelMessage, SenseWordsAndRepeatedFields) {
  struct Case {
    std::string bytes;
    std::optional<Sense> sense;  // absent: "Matching variant not found"
    std::string name;
  };
  // Both the short and the full word are accepted, but the match is exact: case and a trailing
  // space matter. A missing sense gives the same error as an unknown word.
  const Case cases[] = {
      {"2A 03 4D 69 6E", Sense::Minimize, ""},                      // "Min"
      {"2A 03 4D 61 78", Sense::Maximize, ""},                      // "Max"
      {kMinimize + "| 22 01 61 | 22 01 62", Sense::Minimize, "b"},  // the second name wins
      {"2A 08 6D 69 6E 69 6D 69 7A 65", std::nullopt, ""},          // "minimize"
      {"2A 03 4D 41 58", std::nullopt, ""},                         // "MAX"
      {"2A 04 4D 69 6E 20", std::nullopt, ""},                      // "Min "
      {"22 01 61", std::nullopt, ""},                               // no sense
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const Bytes bytes = blob(Version::V0, hex(c.bytes));
    if (!c.sense) {
      EXPECT_EQ(read_error(bytes), "decoding failed: Matching variant not found");
      continue;
    }
    const Model m = must_read(bytes);
    EXPECT_EQ(m.sense, *c.sense);
    EXPECT_EQ(m.name, c.name);
  }
}

TEST(ModelMessage, CorruptMessagesFailWithTheirReason) {
  const std::string prefix = "decoding failed: failed to decode Protobuf message: ";
  const std::string x0 = "1A 09 10 01 1A 01 00 3A 02 78 30";  // environment: binary x0, id 0
  // A quadratic term of 21 bytes, hence the length 15 in front of it below. The 07 is the id of
  // the second variable, which the environment above does not hold.
  const std::string k1_quad = "28 01 32 01 00 3A 01 07 42 08" + k1 + "4A 01 01";  // x0 x7
  struct Case {
    const char* label;
    std::string bytes;
    std::string error;
  };
  // Each message ends with a valid sense, so that a missing one cannot be the error reported. Some
  // are cut short: 10 80 promises another varint byte that never comes, and 19 00 has one byte of
  // the eight a double needs. In the last case both ids are unknown, and the error names 0, the
  // first variable of the term.
  const Case cases[] = {
      {"an objective of wire type 0", "08 01 |" + kMinimize,
       prefix + "SerModel.objective: invalid wire type: Varint (expected LengthDelimited)"},
      {"a name that is not UTF-8", "22 01 C0 |" + kMinimize,
       prefix + "SerModel.name: invalid string value: data is not UTF-8 encoded"},
      {"a corrupt environment names its own message", "1A 02 10 80 |" + kMinimize,
       prefix + "SerEnvironment.varcount: invalid varint"},
      {"a corrupt objective names its own message", "0A 02 19 00 |" + x0 + "|" + kMinimize,
       prefix + "SerExpression.offset: buffer underflow"},
      {"a corrupt constraint collection names its own message", "12 02 20 01 |" + kMinimize,
       prefix + "SerConstraintCollection.names: invalid wire type: Varint (expected "
                "LengthDelimited)"},
      {"an objective using an id the environment does not hold",
       "0A 15" + k1_quad + "|" + x0 + "|" + kMinimize,
       "decoding failed: the environment holds no variable with id 7"},
      {"a constraint using an id the environment does not hold",
       "12 27 0A 15" + k1_quad + "| 12 08" + k1 + "| 1A 01 00 | 22 01 61 |" + x0 + "|" + kMinimize,
       "decoding failed: the environment holds no variable with id 7"},
      {"an objective over variables but no environment at all", "0A 15" + k1_quad + "|" + kMinimize,
       "decoding failed: the environment holds no variable with id 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(read_error(blob(Version::V0, hex(c.bytes))), c.error);
  }
}

TEST(TimingBlob, ReadWithTheTimingMessageWhateverTheVersion) {
  // 1.5 s to 2 s after the epoch, 0.25 s of QPU time.
  const Bytes message = hex("09" + k1_5 + "11" + k2 + "19 00 00 00 00 00 00 D0 3F");
  // The same bytes go into both envelopes and must give the same times, since the version does not
  // select another timing message.
  for (const Version version : {Version::V0, Version::V1}) {
    std::expected<Versioned, IoFailure> v =
        Versioned::from_bytes(blob(version, message)).decompress();
    ASSERT_TRUE(v.has_value());
    const Result<core::Timing> timing = decode<core::Timing>(*v);
    ASSERT_TRUE(timing.has_value()) << timing.error().display();
    EXPECT_EQ(timing->start, core::TimePoint(std::chrono::milliseconds(1500)));
    EXPECT_EQ(timing->end, core::TimePoint(std::chrono::seconds(2)));
    EXPECT_EQ(timing->qpu, std::optional<double>(0.25));
  }
  // Key 08 is field 1 as a varint, while the start time is a 64-bit value with key 09, so decoding
  // stops at the wire type.
  std::expected<Versioned, IoFailure> v =
      Versioned::from_bytes(blob(Version::V0, hex("08 01"))).decompress();
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(decode<core::Timing>(*v).error().display(),
            "decoding failed: failed to decode Protobuf message: SerTiming.start: invalid wire "
            "type: Varint (expected SixtyFourBit)");
}

}  // namespace
}  // namespace zelkmodel::serializer
