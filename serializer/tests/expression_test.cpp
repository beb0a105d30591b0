/*
 * Tests how expressions (offset, linear, quadratic and higher-order terms) are written to message
 * bytes and read back, in message versions 0 and 1. An expression message holds variable ids but
 * no variables, so each read is given an environment and refuses ids that it lacks. The builders
 * store terms exactly as stated, zeros included, because much of what is tested concerns which
 * zeros and empty parts survive a round trip. Hand-written hex, wrapped by `blob` and read through
 * read_expression, covers messages that the writers would not produce.
 */
#include "zelkmodel/serializer/encodables/expression.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "test_support.hpp"
#include "versions/v0/expression.hpp"
#include "versions/v1/expression.hpp"
#include "zelkmodel/error/internal_fault.hpp"

namespace zelkmodel::serializer {
namespace {

using core::ArcEnv;
using core::Expression;
using core::HigherOrder;
using core::Linear;
using core::OneVarTerm;
using core::Quadratic;
using core::VarId;
using core::Vtype;
using testing::concat;
using testing::hex;
using testing::to_hex;

// Little-endian doubles, for writing messages by hand.
const std::string k0 = " 00 00 00 00 00 00 00 00 ";
// The spaces at both ends let these texts be joined to other hex with + without two bytes running
// together.
const std::string kHalf = " 00 00 00 00 00 00 E0 3F ";
const std::string k1 = " 00 00 00 00 00 00 F0 3F ";
const std::string kMinus1 = " 00 00 00 00 00 00 F0 BF ";
const std::string k1_5 = " 00 00 00 00 00 00 F8 3F ";
const std::string k2 = " 00 00 00 00 00 00 00 40 ";
const std::string k3 = " 00 00 00 00 00 00 08 40 ";
const std::string k4 = " 00 00 00 00 00 00 10 40 ";
const std::string k5 = " 00 00 00 00 00 00 14 40 ";
const std::string kNaN = " 00 00 00 00 00 00 F8 7F ";

// Binary variables x0 .. x{n-1} under ids 0 .. n-1.
ArcEnv binaries(int n) {
  ArcEnv env;
  for (int i = 0; i < n; ++i) {
    // The ids follow the order of insertion, so x0 must go in first for names and ids to agree.
    EXPECT_TRUE(env.insert("x" + std::to_string(i), Vtype::Binary, std::nullopt).has_value());
  }
  return env;
}

// x (Binary, id 0) and its twin ~x (id 1).
ArcEnv binary_and_twin() {
  ArcEnv env = binaries(1);
  EXPECT_TRUE(env.write()->insert_inverted(0).has_value());
  return env;
}

// Entries in ascending id order, stored as given (zeros too).
Linear linear(std::initializer_list<OneVarTerm> terms) {
  Linear out;
  // Appends without sorting or summing, so a caller that lists ids out of order gets a store that
  // breaks its own order.
  for (const OneVarTerm& t : terms) out.biases().push_back(t.idx, t.bias);
  return out;
}

// Pairs stored as given (zeros too).
Quadratic quadratic(std::initializer_list<std::tuple<VarId, VarId, double>> pairs) {
  Quadratic out;
  // Assigning through index_mut creates the entry even for 0.0, which is how the tests get rows
  // that hold only zeros. A pair given twice keeps the last value and is not summed.
  for (const auto& [i, j, bias] : pairs) out.index_mut(i, j) = bias;
  return out;
}

// The ids of a term may come in any order, and terms over the same ids are summed: {2, 0, 1} is
// written as 00 01 02 in the golden case.
HigherOrder higher_order(std::initializer_list<std::pair<std::vector<VarId>, double>> terms) {
  HigherOrder out;
  for (const auto& [ids, bias] : terms) out.add(ids, bias);
  return out;
}

// The payload goes in as raw bytes under the version given, unchecked, so broken messages and
// messages of the other version can be wrapped as well.
Bytes blob(Version version, const Bytes& payload) {
  return *encode_blob(version, false, std::nullopt,
                      [&](auto& sink) { sink.raw_bytes(ByteView(payload)); });
}

using ExprOutcome = std::variant<Expression, ZelkModelError, IoFailure>;

// `from_bytes`, `decompress`, `decode<Expression>`: the road the Python layer takes.
ExprOutcome read_expression(ByteView bytes, const ArcEnv& env) {
  // The two ways to fail stay apart in the result: an IoFailure comes from unpacking the blob, a
  // ZelkModelError from the message in it.
  std::expected<Versioned, IoFailure> v = Versioned::from_bytes(bytes).decompress();
  if (!v) return v.error();
  Result<Expression> expr = decode<Expression>(*v, env);
  if (!expr) return expr.error();
  return std::move(*expr);
}

Expression must_read(ByteView bytes, const ArcEnv& env) {
  ExprOutcome out = read_expression(bytes, env);
  if (auto* e = std::get_if<ZelkModelError>(&out)) ADD_FAILURE() << e->display();
  if (auto* f = std::get_if<IoFailure>(&out)) ADD_FAILURE() << f->message;
  if (auto* expr = std::get_if<Expression>(&out)) return std::move(*expr);
  // Reached after a recorded failure; the empty expression lets the calling test go on to its next
  // case.
  return Expression(env);
}

std::string read_error(ByteView bytes, const ArcEnv& env) {
  ExprOutcome out = read_expression(bytes, env);
  // Only a decoding error counts. An I/O failure as well as a successful read falls through to the
  // failure below and gives an empty text.
  if (auto* e = std::get_if<ZelkModelError>(&out)) return e->display();
  ADD_FAILURE() << "expected a decoding error for " << to_hex(bytes);
  return {};
}

Bytes v0_payload(const Expression& expr) {
  // create returns a result because an expression may use an id that its environment has lost;
  // value() throws in that case, so pass only expressions whose ids are all held.
  return v0::SerExpression::create(expr).value().encode_to_bytes();
}

// 1.5 + 2 x0 + 3 x0 x1.
Expression small(const ArcEnv& env) {
  return Expression(env, 1.5, linear({{0, 2.0}}), quadratic({{0, 1, 3.0}}));
}
// Two variables, both active; offset 1.5; the dense linear list, which ends at the last linear id
// and so has one value for two flags; then one quadratic row: row id 0, column 1, value 3.0,
// length 1. That makes 46 bytes, hence 12 30 12 2E in front of it in the whole blob (2E is 46, 30
// is 48).
const std::string kSmall = "08 02 | 12 02 01 01 | 19" + k1_5 + "| 22 08" + k2 +
                           "| 28 01 | 32 01 00 | 3A 01 01 | 42 08" + k3 + "| 4A 01 01";

TEST(ExpressionMessage, GoldenEncodingsDecodeToTheSameExpression) {
  const ArcEnv env = binaries(6);
  const ArcEnv twin = binary_and_twin();
  struct Case {
    const char* label;
    Expression expr;
    std::string bytes;
  };
  // The active and linear lists are indexed by id. A term on id 5 alone needs six flags, five of
  // them false, and six doubles (30 is 48 bytes), while num_variables stays 1. The two products
  // with x0 share one row, with columns 1 and 2 and a length of 2. On the twin, active has two
  // flags but num_variables is 1.
  const Case cases[] = {
      {"1.5 + 2 x0 + 3 x0 x1", small(env), kSmall},
      {"no terms, offset 0", Expression(env), ""},
      {"a linear term on id 5 alone", Expression(env, 0.0, linear({{5, 4.0}})),
       "08 01 | 12 06 00 00 00 00 00 01 | 22 30" + k0 + k0 + k0 + k0 + k0 + k4},
      {"x0 x1 - x0 x2", Expression(env, 0.0, {}, quadratic({{0, 1, 1.0}, {0, 2, -1.0}})),
       "08 03 | 12 03 01 01 01 | 28 01 | 32 01 00 | 3A 02 01 02 | 42 10" + k1 + kMinus1 +
           "| 4A 01 02"},
      {"0.5 x2 x0 x1", Expression(env, 0.0, {}, std::nullopt, higher_order({{{2, 0, 1}, 0.5}})),
       "08 03 | 12 03 01 01 01 | 50 01 | 5A 08" + kHalf + "| 62 03 00 01 02 | 6A 01 03"},
      {"terms on a twin, which num_variables leaves out",
       Expression(twin, 0.0, linear({{1, 2.0}}), quadratic({{0, 1, 1.0}})),
       "08 01 | 12 02 01 01 | 22 10" + k0 + k2 + "| 28 01 | 32 01 00 | 3A 01 01 | 42 08" + k1 +
           "| 4A 01 01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Bytes payload = v0_payload(c.expr);
    EXPECT_EQ(to_hex(payload), to_hex(hex(c.bytes)));
    EXPECT_EQ(must_read(blob(Version::V0, payload), c.expr.env()), c.expr);
  }
  const Result<Bytes> whole = encode(small(env), false, std::nullopt);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(to_hex(*whole), to_hex(concat(hex("12 30 12 2E"), hex(kSmall))));
  EXPECT_EQ(to_hex(*encode(Expression(env), false, std::nullopt)), "");
}

TEST(ExpressionMessage, ZerosAndSignsFollowTheirStoreRules) {
  const ArcEnv env = binaries(3);
  // Stored zeros in every part: linear and quadratic zeros are not restored, higher-order
  // zeros are; a row holding only zeros is not written but counted by quad_size.
  const Expression zeros(env, -0.0, linear({{0, 0.0}}), quadratic({{0, 1, 0.0}, {1, 2, 5.0}}),
                         higher_order({{{0, 1, 2}, 0.0}}));
  const Bytes payload = v0_payload(zeros);
  EXPECT_EQ(
      to_hex(payload),
      to_hex(hex("08 03 | 12 03 01 01 01 | 22 08" + k0 + "| 28 02 | 32 01 01 | 3A 01 02 | 42 08" +
                 k5 + "| 4A 01 01 | 50 01 | 5A 08" + k0 + "| 62 03 00 01 02 | 6A 01 03")));
  const Expression back = must_read(blob(Version::V0, payload), env);
  // -0.0 equals the default 0.0, so the offset is left out of the message and its sign is lost.
  EXPECT_FALSE(std::signbit(back.offset()));
  EXPECT_TRUE(back.linear_part().empty());
  ASSERT_TRUE(back.quadratic_part().has_value());
  EXPECT_EQ(back.quadratic_part()->num_terms(), 1u);
  EXPECT_EQ(back.quadratic(1, 2), 5.0);
  ASSERT_TRUE(back.higher_order_part().has_value());
  EXPECT_EQ(back.higher_order_part()->size(), 1u);

  // A quadratic part without rows is not written and reads back absent; one whose rows are
  // all left out reads back present and empty.
  const Expression no_rows(env, 0.0, {}, Quadratic());
  EXPECT_EQ(to_hex(v0_payload(no_rows)), "");
  EXPECT_FALSE(must_read(blob(Version::V0, v0_payload(no_rows)), env).quadratic_part());
  const Expression zero_rows(env, 0.0, {}, quadratic({{0, 1, 0.0}}));
  // quad_size, the closing 28 01, is the one trace of the quadratic part here. It lets the reader
  // tell a part with nothing in it from no part at all.
  EXPECT_EQ(to_hex(v0_payload(zero_rows)), to_hex(hex("08 02 12 02 01 01 28 01")));
  const Expression empty = must_read(blob(Version::V0, v0_payload(zero_rows)), env);
  ASSERT_TRUE(empty.quadratic_part().has_value());
  EXPECT_EQ(empty.quadratic_part()->num_rows(), 0u);

  const Expression nan(env, std::numeric_limits<double>::quiet_NaN());
  // NaN differs from the default 0.0 and is therefore written. The result is tested with isnan,
  // since comparing expressions that hold NaN by == would fail.
  EXPECT_EQ(to_hex(v0_payload(nan)), to_hex(hex("19" + kNaN)));
  EXPECT_TRUE(std::isnan(must_read(blob(Version::V0, v0_payload(nan)), env).offset()));
}

TEST(ExpressionMessage, ReadingFollowsTheLists) {
  const ArcEnv env = binaries(6);
  struct Case {
    const char* label;
    std::string bytes;
    Expression want;
  };
  // quad_size and ho_size matter only as zero or not: 7 is accepted for two rows and 9 for four
  // terms. In the pairs case, row 2 gives (2, 0) = 1 and (2, 1) = 2, row 0 gives (0, 2) = 3 and
  // (0, 3) = 0. The first and third are the same pair and sum to 4, and the zero is dropped.
  // Likewise the last two higher-order terms share the ids 0, 1, 2 and sum to 3 + 4 = 7.
  const Case cases[] = {
      {"an empty message", "", Expression(env)},
      {"quad_size 0 drops the rows", "32 01 00 3A 01 01 42 08" + k1 + "4A 01 01", Expression(env)},
      {"ho_size 0 drops the terms", "5A 08" + k1 + "62 03 00 01 02 6A 01 03", Expression(env)},
      {"linear beyond active is ignored", "12 01 01 22 10" + k1 + k2,
       Expression(env, 0.0, linear({{0, 1.0}}))},
      {"positions marked false are ignored", "12 02 00 01 22 10" + k1 + k2,
       Expression(env, 0.0, linear({{1, 2.0}}))},
      {"a flagged position holding 0.0 stores nothing", "12 02 01 01 22 10" + k0 + k2,
       Expression(env, 0.0, linear({{1, 2.0}}))},
      {"tag 20 is skipped", "A0 01 05 12 01 01 22 08" + k1,
       Expression(env, 0.0, linear({{0, 1.0}}))},
      {"unpacked quad_neighborhoods read like packed ones",
       "28 01 32 01 00 38 01 38 02 42 10" + k1 + k2 + "4A 01 02",
       Expression(env, 0.0, {}, quadratic({{0, 1, 1.0}, {0, 2, 2.0}}))},
      {"a row holding only 0.0 leaves no row", "28 01 32 01 00 3A 01 01 42 08" + k0 + "4A 01 01",
       Expression(env, 0.0, {}, Quadratic())},
      // Rows 2 and 0: (2, 0) and (2, 1), then (0, 2) again and (0, 3) with 0.0.
      {"pairs in any order, either way round, summed, zeros dropped",
       "28 07 32 02 02 00 3A 04 00 01 02 03 42 20" + k1 + k2 + k3 + k0 + "4A 02 02 02",
       Expression(env, 0.0, {}, quadratic({{0, 2, 4.0}, {1, 2, 2.0}}))},
      {"rows stop at the shorter of their two lists",
       "28 01 32 02 00 01 3A 02 01 02 42 10" + k1 + k2 + "4A 01 01",
       Expression(env, 0.0, {}, quadratic({{0, 1, 1.0}}))},
      {"higher-order terms of any length, summed by key",
       "50 09 5A 20" + k1 + k2 + k3 + k4 + "62 09 05 01 00 02 01 00 00 01 02 6A 04 01 02 03 03",
       Expression(env, 0.0, {}, std::nullopt,
                  higher_order({{{5}, 1.0}, {{0, 1}, 2.0}, {{0, 1, 2}, 7.0}}))},
      {"terms stop at the shorter of ho_lens and ho_values",
       "50 01 5A 08" + k1 + "62 04 00 01 02 03 6A 02 03 01",
       Expression(env, 0.0, {}, std::nullopt, higher_order({{{0, 1, 2}, 1.0}}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Expression got = must_read(blob(Version::V0, hex(c.bytes)), env);
    EXPECT_EQ(got, c.want) << got.debug();
    // Equality reads absent entries as 0.0 and ignores empty rows; counts do not.
    if (c.want.quadratic_part()) {
      // Without the count, a row left empty by a dropped zero would go unnoticed, and so would a
      // stored zero.
      EXPECT_EQ(got.quadratic_part()->num_rows(), c.want.quadratic_part()->num_rows());
    }
    if (c.want.higher_order_part()) {
      EXPECT_EQ(got.higher_order_part()->size(), c.want.higher_order_part()->size());
    }
  }
}

TEST(ExpressionMessage, CorruptMessagesFail) {
  const ArcEnv env = binaries(3);
  const std::string protocol = "decoding failed: failed to decode Protobuf message: ";
  struct Case {
    const char* label;
    std::string bytes;
    std::string error;
  };
  // A list that ends early is tolerated in some places, but a length that points past the ids or
  // values is an error: a length of 2 with one column fails. Ids are checked even where the bias
  // is 0.0, as the last case shows with id 9, although linear positions marked false are passed
  // over without a check.
  const Case cases[] = {
      {"offset shorter than 8 bytes", "19 00 00",
       protocol + "SerExpression.offset: buffer underflow"},
      {"num_variables as a record", "0A 00",
       protocol + "SerExpression.num_variables: invalid wire type: LengthDelimited (expected "
                  "Varint)"},
      {"active as a double", "11" + k1,
       protocol + "SerExpression.active: invalid wire type: SixtyFourBit (expected Varint)"},
      {"a linear run overrunning its length", "22 04" + k1,
       protocol + "SerExpression.linear: delimited length exceeded"},
      {"a broken key", "12 01 01 FF", protocol + "invalid varint"},
      {"a row past quad_neighborhoods", "28 01 32 01 00 3A 01 01 42 10" + k1 + k2 + "4A 01 02",
       "decoding failed: quad_neighborhoods_len runs past the end of quad_neighborhoods"},
      {"a row past quad_neighborhoods_values", "28 01 32 01 00 3A 02 01 02 42 08" + k1 + "4A 01 02",
       "decoding failed: quad_neighborhoods_len runs past the end of quad_neighborhoods_values"},
      {"a term past ho_indices", "50 01 5A 08" + k1 + "62 02 00 01 6A 01 03",
       "decoding failed: ho_lens runs past the end of ho_indices"},
      {"a term of no ids", "50 01 5A 08" + k1 + "6A 01 00",
       "decoding failed: ho_lens holds a term of no ids"},
      {"a linear id the environment lacks", "12 04 00 00 00 01 22 20" + k0 + k0 + k0 + k1,
       "decoding failed: the environment holds no variable with id 3"},
      {"a quadratic id the environment lacks", "28 01 32 01 00 3A 01 07 42 08" + k1 + "4A 01 01",
       "decoding failed: the environment holds no variable with id 7"},
      {"a higher-order id the environment lacks", "50 01 5A 08" + k0 + "62 01 09 6A 01 01",
       "decoding failed: the environment holds no variable with id 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(read_error(blob(Version::V0, hex(c.bytes)), env), c.error);
  }
}

TEST(ExpressionMessage, RemovedVariablesAreRefusedOnWritingAndOnReading) {
  const ArcEnv env = binaries(3);
  const Expression expr(env, 0.0, linear({{0, 1.0}, {2, 1.0}}));
  // The expression shares its environment with `env`, so the removal also affects the terms
  // already built on id 2.
  env.write()->remove(2);
  EXPECT_EQ(v0::SerExpression::create(expr).error().display(),
            "variable does not exist: the expression uses id 2, which its environment no "
            "longer holds");
  // What a writer that did not refuse it made of it.
  const Bytes payload = hex("08 01 12 03 01 00 01 22 18" + k1 + k0 + k1);
  EXPECT_EQ(read_error(blob(Version::V0, payload), env),
            "decoding failed: the environment holds no variable with id 2");
}

// Linear terms over scattered ids, quadratic rows filled out of order, higher-order terms
// inserted in no particular order, and zero entries.
Expression rich(const ArcEnv& env) {
  Expression expr(env, -3.25);
  std::uint32_t state = 12345;
  const auto next = [&](std::uint32_t bound) {
    // A fixed start value makes the draws repeat from run to run; the unsigned arithmetic wraps
    // modulo 2^32 by definition.
    state = state * 1103515245u + 12345u;
    // The lowest 8 bits are thrown away because the low bits of such a generator repeat after very
    // short periods.
    return (state >> 8) % bound;
  };
  // Biases run from -2.0 to 2.0 in steps of 0.5, so zeros occur and sums stay exact. C++ leaves
  // open which argument is evaluated first, so no test may rest on particular values drawn here.
  for (int k = 0; k < 40; ++k) expr.linear_part().add(next(60), 0.5 * next(9) - 2.0);
  Quadratic q;
  for (int k = 0; k < 150; ++k) q.add(next(60), next(60), 0.25 * next(17) - 2.0);
  // A row holds only columns not below its own id, so the row of the highest id, 59, has this
  // single place. The assignment replaces whatever the loop may have put there.
  q.index_mut(59, 59) = 0.0;  // a row holding only 0.0
  expr.quadratic_part() = std::move(q);
  HigherOrder ho;
  for (int k = 0; k < 30; ++k) {
    // Three to five ids per term, and the same id may be drawn more than once in a term.
    std::vector<VarId> ids(3 + next(3));
    for (VarId& id : ids) id = next(60);
    ho.add(ids, next(5) - 2.0);
  }
  expr.higher_order_part() = std::move(ho);
  return expr;
}

// `expr` without what readers drop: linear and quadratic entries holding 0.0, and rows
// left empty.
Expression without_dropped_zeros(Expression expr) {
  // Needs an expression that has a quadratic part, since the loop below dereferences it.
  // Higher-order zeros are left in place because the readers keep them.
  expr.linear_part().biases().clean();
  Quadratic q;
  for (const core::TwoVarTerm& row : expr.quadratic_part()->adj()) {
    for (const OneVarTerm& t : row.neighborhood) {
      // A row in the new store comes into being with its first entry, so rows without a bias other
      // than 0.0 disappear of their own accord.
      if (t.bias != 0.0) q.index_mut(row.idx, t.idx) = t.bias;
    }
  }
  expr.quadratic_part() = std::move(q);
  return expr;
}

TEST(ExpressionBlob, RoundTripsCompressedOrNot) {
  const ArcEnv env = binaries(60);
  const Expression expr = without_dropped_zeros(rich(env));
  for (const bool compress : {false, true}) {
    SCOPED_TRACE(compress);
    const Result<Bytes> bytes = encode(expr, compress, std::nullopt);
    ASSERT_TRUE(bytes.has_value()) << bytes.error().display();
    const Expression back = must_read(*bytes, env);
    // Comparing with the cleaned expression is what allows the byte comparison below: zeros that
    // the reader drops would otherwise make the second encoding differ from the first.
    EXPECT_EQ(back, expr);
    // Higher-order terms keep their order, so the copy encodes to the same bytes.
    EXPECT_EQ(to_hex(*encode(back, compress, std::nullopt)), to_hex(*bytes));
  }
}

TEST(ExpressionBlob, TheVersionPicksTheReader) {
  const ArcEnv env = binaries(4);
  const Expression expr = small(env);
  const Bytes v0_bytes = v0_payload(expr);
  const Bytes v1_bytes = v1::SerExpression::create(expr).encode_to_bytes();
  // Version 1 reads version 0's messages alike: is_new is absent, linear keeps its tag.
  EXPECT_EQ(must_read(blob(Version::V1, v0_bytes), env), expr);
  EXPECT_EQ(must_read(blob(Version::V1, v1_bytes), env), expr);
  // The version-0 reader does not know is_new and reads linear_values as a dense list,
  // masked by an active list that version 1 leaves empty.
  EXPECT_EQ(must_read(blob(Version::V0, v1_bytes), env),
            Expression(env, 1.5, {}, quadratic({{0, 1, 3.0}})));
  // A bare message is taken for an envelope: without variables, its offset is lost.
  EXPECT_EQ(must_read(hex("19" + k1_5), env), Expression(env));
}

TEST(ExpressionMessageV1, GoldenEncodingRoundTrips) {
  const ArcEnv env = binaries(60);
  const Bytes small_bytes = v1::SerExpression::create(small(env)).encode_to_bytes();
  // Unlike version 0 there is no active list. The linear value 2.0 is paired with the id 0 in
  // field 14 (72 01 00), and field 19, is_new (98 01 01), tells the reader to pair them that way.
  EXPECT_EQ(to_hex(small_bytes), to_hex(hex("08 02 | 19" + k1_5 + "| 22 08" + k2 +
                                            "| 28 01 | 32 01 00 | 3A 01 01 | 42 08" + k3 +
                                            "| 4A 01 01 | 72 01 00 | 98 01 01")));
  // A stored zero is written here too, as one value with its id 3; a dense list would need four
  // values to reach that id.
  const Expression zero_linear(env, 0.0, linear({{3, 0.0}}));
  EXPECT_EQ(to_hex(v1::SerExpression::create(zero_linear).encode_to_bytes()),
            to_hex(hex("08 01 | 22 08" + k0 + "| 72 01 03 | 98 01 01")));
  const Expression expr = without_dropped_zeros(rich(env));
  EXPECT_EQ(must_read(blob(Version::V1, v1::SerExpression::create(expr).encode_to_bytes()), env),
            expr);
}

TEST(ExpressionMessageV1, LinearPartSparseOrDense) {
  const ArcEnv env = binaries(6);
  struct Case {
    const char* label;
    std::string bytes;
    Linear want;
  };
  const std::string values = "22 10" + k2 + k5;
  // With is_new the ids 03 01 pair up with 2.0 and 5.0, giving 3 -> 2.0 and 1 -> 5.0. Without it
  // the same values are positions 0 and 1, and the active list of one flag lets just 2.0 on id 0
  // through. In the 0.0 case the fields 4 and 14 occur twice and are appended, so the third pair
  // is (5, 0.0), which is then dropped.
  const Case cases[] = {
      {"sparse pairs in any order; active unread", "12 01 01" + values + "72 02 03 01 98 01 01",
       linear({{1, 5.0}, {3, 2.0}})},
      {"without is_new, dense and masked by active", "12 01 01" + values + "72 02 03 01",
       linear({{0, 2.0}})},
      {"is_new written false", "12 01 01" + values + "72 02 03 01 98 01 00", linear({{0, 2.0}})},
      {"dense without active: nothing", values + "72 02 03 01", {}},
      {"an id listed twice is summed", "22 10" + k1 + k2 + "72 02 04 04 98 01 01",
       linear({{4, 3.0}})},
      {"pairs stop at the shorter list", "22 08" + k2 + "72 02 03 01 98 01 01", linear({{3, 2.0}})},
      {"a 0.0 pair is not stored", values + "72 02 03 01 98 01 01" + "22 08" + k0 + "70 05",
       linear({{1, 5.0}, {3, 2.0}})},
      {"tags 15 to 18 are skipped",
       "78 05 81 01" + k1 + "8A 01 00 90 01 07" + values + "72 02 03 01 98 01 01",
       linear({{1, 5.0}, {3, 2.0}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(must_read(blob(Version::V1, hex(c.bytes)), env).linear_part(), c.want);
  }
  // is_new stands first here, ahead of the lists it governs. The environment holds ids 0 to 5, so
  // 6 is the first one it lacks.
  EXPECT_EQ(read_error(blob(Version::V1, hex("98 01 01 72 01 06 22 08" + k1)), env),
            "decoding failed: the environment holds no variable with id 6");
  // The packed list is one byte long, and 80 announces a further byte of the number that the list
  // does not contain.
  EXPECT_EQ(read_error(blob(Version::V1, hex("72 01 80")), env),
            "decoding failed: failed to decode Protobuf message: SerExpression.linear_indices: "
            "invalid varint");
  // 9A 01 is field 19 with the wire type of a record, where the flag has to be a varint (98 01).
  EXPECT_EQ(read_error(blob(Version::V1, hex("9A 01 00")), env),
            "decoding failed: failed to decode Protobuf message: SerExpression.is_new: invalid "
            "wire type: LengthDelimited (expected Varint)");
}

}  // namespace
}  // namespace zelkmodel::serializer
