/*
 * Pins down how a constraint collection is written to Protobuf bytes and read back. The message
 * holds four parallel lists (left-hand sides, right-hand sides, comparators, names), and entry i
 * of each makes up constraint i. Helpers build constraints over a shared environment, encode them
 * to a bare payload, wrap that in an envelope and read it back through decompression and then
 * decoding. Failures take two roads: returned errors, which read_error turns into text, and a
 * thrown internal fault, which passes through the helpers.
 */
#include "zelkmodel/serializer/encodables/constraint_collection.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "test_support.hpp"
#include "versions/v0/constraint.hpp"
#include "zelkmodel/error/internal_fault.hpp"

namespace zelkmodel::serializer {
namespace {

using core::ArcEnv;
using core::Constraint;
using core::ConstraintCollection;
using core::Expression;
using core::VarId;
using core::Vtype;
using testing::concat;
using testing::hex;
using testing::to_hex;
using types::Comparator;

// Little-endian doubles as hex text: 1, 2, 3 and 5. The blanks at both ends keep the bytes apart
// when a constant is joined to the text around it, so "08" + k1 reads as 08 00 and not 0800.
const std::string k1 = " 00 00 00 00 00 00 F0 3F ";
const std::string k2 = " 00 00 00 00 00 00 00 40 ";
const std::string k3 = " 00 00 00 00 00 00 08 40 ";
const std::string k5 = " 00 00 00 00 00 00 14 40 ";

// Binary variables x0 .. x{n-1} under ids 0 .. n-1.
ArcEnv binaries(int n) {
  ArcEnv env;
  for (int i = 0; i < n; ++i) {
    // Ids follow the order of insertion, so hand-written bytes can refer to x0 as 00. This is an
    // EXPECT because gtest's ASSERT macros do not compile in a function that returns a value.
    EXPECT_TRUE(env.insert("x" + std::to_string(i), Vtype::Binary, std::nullopt).has_value());
  }
  return env;
}

Expression linear(const ArcEnv& env, std::initializer_list<std::pair<VarId, double>> terms,
                  double offset = 0.0) {
  Expression e(env, offset);
  for (const auto& [id, bias] : terms) e.linear_part().add(id, bias);
  return e;
}

Constraint named(Expression lhs, Comparator comparator, double rhs, const char* name) {
  return Constraint::create(std::move(lhs), comparator, rhs, name).value();
}

ConstraintCollection collection(std::vector<Constraint> constraints) {
  ConstraintCollection out;
  for (Constraint& c : constraints) EXPECT_TRUE(out.add_constraint(std::move(c)).has_value());
  return out;
}

Bytes payload(const ConstraintCollection& cc) {
  return v0::SerConstraintCollection::create(cc).value().encode_to_bytes();
}

// Wraps the payload uncompressed, so hand-written bytes stand in the blob as they are, and damage
// in them shows up as a decoding error and not as a decompression failure.
Bytes blob(Version version, const Bytes& payload) {
  return *encode_blob(version, false, std::nullopt,
                      [&](auto& sink) { sink.raw_bytes(ByteView(payload)); });
}

using Outcome = std::variant<ConstraintCollection, ZelkModelError, IoFailure>;

// `from_bytes`, `decompress`, `decode<ConstraintCollection>`: the road the Python layer takes.
Outcome read_collection(ByteView bytes, const ArcEnv& env) {
  std::expected<Versioned, IoFailure> v = Versioned::from_bytes(bytes).decompress();
  // A failed decompression ends the read before decode, so the type held by the outcome tells
  // which layer refused the bytes.
  if (!v) return v.error();
  Result<ConstraintCollection> cc = decode<ConstraintCollection>(*v, env);
  if (!cc) return cc.error();
  return std::move(*cc);
}

ConstraintCollection must_read(ByteView bytes, const ArcEnv& env) {
  Outcome out = read_collection(bytes, env);
  if (auto* e = std::get_if<ZelkModelError>(&out)) ADD_FAILURE() << e->display();
  if (auto* f = std::get_if<IoFailure>(&out)) ADD_FAILURE() << f->message;
  if (auto* cc = std::get_if<ConstraintCollection>(&out)) return std::move(*cc);
  return {};
}

// Only an error from decode counts: a successful read and a decompression failure both fall
// through to ADD_FAILURE.
std::string read_error(ByteView bytes, const ArcEnv& env) {
  Outcome out = read_collection(bytes, env);
  if (auto* e = std::get_if<ZelkModelError>(&out)) return e->display();
  ADD_FAILURE() << "expected a decoding error for " << to_hex(bytes);
  return {};
}

// Same keys in the same order, each constraint structurally equal (same environment).
void expect_same(const ConstraintCollection& got, const ConstraintCollection& want) {
  // The loop tests only w against its end, so unequal sizes have to stop here or g could run past
  // its last entry.
  ASSERT_EQ(got.size(), want.size());
  auto g = got.begin();
  for (auto w = want.begin(); w != want.end(); ++w, ++g) {
    SCOPED_TRACE(w->first);
    EXPECT_EQ(g->first, w->first);
    EXPECT_EQ(g->second, w->second) << g->second.debug() << "\n" << w->second.debug();
  }
}

// x0 <= 3, named c0.
const std::string kX0Le3 =
    "0A 0F 08 01 12 01 01 22 08" + k1 + "| 12 08" + k3 + "| 1A 01 00 | 22 02 63 30";

TEST(ConstraintCollectionMessage, GoldenEncodingsDecodeToTheSameCollection) {
  const ArcEnv env = binaries(2);
  struct Case {
    const char* label;
    ConstraintCollection cc;
    std::string bytes;
  };
  // In kX0Le3, 0A 0F opens a 15-byte left-hand side, 12 08 one packed double, 1A 01 00 the
  // comparator Le and 22 02 63 30 the name c0. An empty left-hand side is still written as 0A 00,
  // and zero right-hand sides keep their 8 bytes each (12 18 is 24 bytes for three), because a
  // dropped entry would pair later ones with the wrong constraint. Comparators are coded Le 0, Eq
  // 1, Ge 2.
  const Case cases[] = {
      {"x0 <= 3 named c0", collection({named(linear(env, {{0, 1.0}}), Comparator::Le, 3.0, "c0")}),
       kX0Le3},
      {"no constraints", ConstraintCollection(), ""},
      {"a left-hand side without terms or offset",
       collection({named(Expression(env), Comparator::Eq, 1.0, "e")}),
       "0A 00 | 12 08" + k1 + "| 1A 01 01 | 22 01 65"},
      {"comparators Ge, Eq, Le in turn",
       collection({named(Expression(env), Comparator::Ge, 0.0, "a"),
                   named(Expression(env), Comparator::Eq, 0.0, "b"),
                   named(Expression(env), Comparator::Le, 0.0, "c")}),
       "0A 00 0A 00 0A 00 | 12 18 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
       "00 00 00 00 | 1A 03 02 01 00 | 22 01 61 22 01 62 22 01 63"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Bytes bytes = payload(c.cc);
    EXPECT_EQ(to_hex(bytes), to_hex(hex(c.bytes)));
    expect_same(must_read(blob(Version::V0, bytes), env), c.cc);
  }
  const ConstraintCollection one =
      collection({named(linear(env, {{0, 1.0}}), Comparator::Le, 3.0, "c0")});
  // The message is 34 bytes (0x22); the inner header 12 22 makes it 36 (0x24) for the outer 12 24.
  // Version 0 and the uncompressed flag are defaults and take no bytes.
  EXPECT_EQ(to_hex(*encode(one, false, std::nullopt)),
            to_hex(concat(hex("12 24 12 22"), hex(kX0Le3))));
  EXPECT_EQ(to_hex(*encode(ConstraintCollection(), false, std::nullopt)), "");
  EXPECT_TRUE(must_read(Bytes{}, env).empty());
}

TEST(ConstraintCollectionMessage, RoundTripsCompressedOrNotAndUnderEitherVersion) {
  ArcEnv env = binaries(4);
  ASSERT_TRUE(env.write()->insert_inverted(2).has_value());  // ~x2, id 4
  Expression quadratic = linear(env, {{1, -2.0}, {4, 0.5}}, 1.25);
  core::Quadratic q;
  q.add(0, 3, 1.5);
  q.add(2, 4, -1.0);
  quadratic.quadratic_part() = std::move(q);
  core::HigherOrder ho;
  ho.add(std::vector<VarId>{3, 1, 0}, 2.0);
  ho.add(std::vector<VarId>{0, 1, 2, 3}, -4.0);
  quadratic.higher_order_part() = std::move(ho);
  const ConstraintCollection cc = collection({
      named(std::move(quadratic), Comparator::Ge, 7.0, "big"),
      named(linear(env, {{0, 1.0}, {1, 1.0}}), Comparator::Eq, 1.0, "one_hot"),
      Constraint::create(linear(env, {{3, 2.0}}), Comparator::Le, 1.0).value(),  // key "c2"
  });
  for (const bool compress : {false, true}) {
    SCOPED_TRACE(compress ? "compressed" : "uncompressed");
    const Result<Bytes> bytes = encode(cc, compress, std::nullopt);
    ASSERT_TRUE(bytes.has_value());
    expect_same(must_read(*bytes, env), cc);
  }
  // The collection has one message: an envelope saying version 1 reads alike, and so does
  // the bare payload, whose first field cannot belong to the envelope.
  expect_same(must_read(blob(Version::V1, payload(cc)), env), cc);
  // A payload opens with 0A, field 1 as length-delimited, while field 1 of the envelope is the
  // varint version, so it fails to parse as an envelope and is taken as bare data.
  expect_same(must_read(payload(cc), env), cc);
}

TEST(ConstraintCollectionMessage, EntriesAreWrittenUnderTheirKeys) {
  // A constraint replaced in place keeps the key, not its own name; written under its name,
  // "a" would come back as a second "b" and replace it.
  ArcEnv env = binaries(2);
  ConstraintCollection cc = collection({
      named(linear(env, {{0, 1.0}}), Comparator::Le, 1.0, "a"),
      named(linear(env, {{1, 1.0}}), Comparator::Ge, 0.0, "b"),
  });
  ASSERT_TRUE(
      cc.set_constraint("a", named(linear(env, {{1, 2.0}}), Comparator::Eq, 1.0, "b")).has_value());
  const Result<Bytes> bytes = encode(cc, false, std::nullopt);
  ASSERT_TRUE(bytes.has_value());
  const ConstraintCollection back = must_read(*bytes, env);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back.begin()->first, "a");
  EXPECT_EQ(back.begin()->second.name, "a");
  EXPECT_EQ(back.begin()->second.comparator, Comparator::Eq);
  EXPECT_EQ(std::next(back.begin())->first, "b");
}

TEST(ConstraintCollectionMessage, ReadingFollowsTheLists) {
  const ArcEnv env = binaries(2);
  const std::string x0 = "0A 0F 08 01 12 01 01 22 08" + k1;  // lhs x0
  struct Case {
    const char* label;
    std::string bytes;
    ConstraintCollection want;
  };
  // The first case has one right-hand side but two of everything else, so b is dropped without an
  // error. With names a, b, a the third entry overwrites the first in place, giving a >= 3 and
  // then b = 2. In the offset case, 19 introduces an offset of 2, and 5 - 2 leaves 3 on the right.
  // In the last, 18 02 is a lone varint comparator (Ge), 11 a lone double and 28 07 an unknown
  // field 5.
  const Case cases[] = {
      {"as many constraints as the shortest list",
       x0 + x0 + "| 12 08" + k3 + "| 1A 02 00 01 | 22 01 61 22 01 62",
       collection({named(linear(env, {{0, 1.0}}), Comparator::Le, 3.0, "a")})},
      {"a repeated name keeps its place and takes the later content",
       x0 + x0 + x0 + "| 12 18" + k1 + k2 + k3 + "| 1A 03 00 01 02 | 22 01 61 22 01 62 22 01 61",
       collection({named(linear(env, {{0, 1.0}}), Comparator::Ge, 3.0, "a"),
                   named(linear(env, {{0, 1.0}}), Comparator::Eq, 2.0, "b")})},
      {"the offset of a left-hand side moves to the right-hand side",
       "0A 0F 08 01 12 01 01 22 08" + k1 + "| 0A 09 19" + k2 + "| 12 10" + k5 + k5 +
           "| 1A 02 00 00 | 22 01 61 22 01 62",
       collection({named(linear(env, {{0, 1.0}}), Comparator::Le, 5.0, "a"),
                   named(Expression(env), Comparator::Le, 3.0, "b")})},
      {"unpacked comparators and right-hand sides, fields out of order, unknown fields skipped",
       "22 01 61 | 18 02 | 11" + k3 + "| 28 07 |" + x0,
       collection({named(linear(env, {{0, 1.0}}), Comparator::Ge, 3.0, "a")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    expect_same(must_read(blob(Version::V0, hex(c.bytes)), env), c.want);
  }
}

TEST(ConstraintCollectionMessage, CorruptMessagesFailWithTheirReason) {
  const ArcEnv env = binaries(2);
  const std::string prefix = "decoding failed: failed to decode Protobuf message: ";
  struct Case {
    const char* label;
    std::string bytes;
    std::string error;
  };
  // 20 01 is field 4 sent as a varint; 19 00 announces an eight-byte double but holds one byte; 3A
  // 01 07 uses id 7 where the environment has only 0 and 1; 31 78 is the name 1x. The last two
  // messages are well formed, so their errors come from building the expression and the
  // constraint, and lack the Protobuf prefix.
  const Case cases[] = {
      {"a field of this message with the wrong wire type", "20 01",
       prefix + "SerConstraintCollection.names: invalid wire type: Varint (expected "
                "LengthDelimited)"},
      {"a name that is not UTF-8", "0A 00 | 12 08" + k1 + "| 1A 01 00 | 22 01 FF",
       prefix + "SerConstraintCollection.names: invalid string value: data is not UTF-8 "
                "encoded"},
      {"a left-hand side names its own message only",
       "0A 02 19 00 | 12 08" + k1 + "| 1A 01 00 | 22 01 61",
       prefix + "SerExpression.offset: buffer underflow"},
      {"a left-hand side using an id the environment does not hold",
       "0A 15 28 01 32 01 00 3A 01 07 42 08" + k1 + "4A 01 01 | 12 08" + k1 +
           "| 1A 01 00 | 22 01 61",
       "decoding failed: the environment holds no variable with id 7"},
      {"a name the constraint name rule refuses", "0A 00 | 12 08" + k1 + "| 1A 01 00 | 22 02 31 78",
       "constraint name invalid: constraint names must start with an alphabetical character, "
       "is 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(read_error(blob(Version::V0, hex(c.bytes)), env), c.error);
  }
}

// Codes run from 0 to 2, so 3 is undefined. Unlike the damage tested above, this is thrown and not
// returned, so a caller that looks only at returned errors will not see it.
TEST(ConstraintCollectionMessage, AnUndefinedComparatorCodeIsAnInternalFault) {
  const ArcEnv env = binaries(1);
  const Bytes bytes = blob(Version::V0, hex("0A 00 | 12 08" + k1 + "| 1A 01 03 | 22 01 61"));
  try {
    (void)read_collection(bytes, env);
    ADD_FAILURE() << "expected an internal fault";
  } catch (const error::InternalFault& fault) {
    EXPECT_STREQ(fault.what(), "undefined comparator '3'");
  }
}

}  // namespace
}  // namespace zelkmodel::serializer
