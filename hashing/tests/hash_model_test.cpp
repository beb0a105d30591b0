/*
 * Pins the bytes of the hash messages against hex spelled out by hand, then ties `hash_model` to
 * those bytes: its result must equal SipHash-1-3 of the 8-byte length followed by the encoded
 * message. Further tests check which differences between models must change the hash and which
 * must not, and that a huge message is hashed in little memory, a stop request is obeyed and a
 * removed variable is refused. The expected bytes rely on ids counting up from 0 in the order of
 * insertion.
 */
#include "zelkmodel/hashing/hash_model.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "serializer/tests/shared_environment.hpp"
#include "serializer/tests/test_support.hpp"
#include "zelkmodel/core/cancel.hpp"
#include "zelkmodel/core/siphash.hpp"
#include "zelkmodel/serializer/encodables/model.hpp"

namespace zelkmodel::hashing {
namespace {

using core::ArcEnv;
using core::Constraint;
using core::Expression;
using core::Model;
using core::VarId;
using core::Vtype;
using serializer::testing::hex;
using types::Comparator;
using types::Sense;

// Doubles as 8 bytes, lowest first: 1.0 is 0x3FF0000000000000, hence the F0 3F at the end. The
// blanks at both ends let the strings be joined to neighbouring bytes.
const std::string k0 = " 00 00 00 00 00 00 00 00 ";
const std::string k1 = " 00 00 00 00 00 00 F0 3F ";
const std::string k1_5 = " 00 00 00 00 00 00 F8 3F ";
const std::string k2 = " 00 00 00 00 00 00 00 40 ";
const std::string k3 = " 00 00 00 00 00 00 08 40 ";
// Tag 5, a length of 8, then the ASCII letters of the sense.
const std::string kMinimize = "2A 08 4D 69 6E 69 6D 69 7A 65";

// 1.5 + 2 x0 + 3 x0 x1.
const std::string kSmallExpr = "08 02 | 12 02 01 01 | 19" + k1_5 + "| 22 10" + k2 + k0 +
                               "| 28 02 | 32 01 00 | 3A 01 01 | 42 08" + k3 + "| 4A 01 01";

// Variables x0 to x(n-1) under ids 0 to n-1. Checks with EXPECT because a failing ASSERT returns
// without a value, which a function returning an `ArcEnv` cannot do.
ArcEnv binaries(int n) {
  ArcEnv env;
  for (int i = 0; i < n; ++i) {
    EXPECT_TRUE(env.insert("x" + std::to_string(i), Vtype::Binary, std::nullopt).has_value());
  }
  return env;
}

Expression small_expr(const ArcEnv& env) {
  Expression e(env, 1.5);
  e.linear_part().add(0, 2.0);
  core::Quadratic q;
  q.add(0, 1, 3.0);
  e.quadratic_part() = std::move(q);
  return e;
}

// "m": 1.5 + 2 x0 + 3 x0 x1 subject to c0: x0 <= 3.
Model small_model() {
  // Both expressions are built over `m.env()`, the model's own environment, so that ids 0 and 1
  // mean its x0 and x1.
  Model m = Model::with_env("m", Sense::Minimize, binaries(2));
  m.set_objective(small_expr(m.env()));
  Expression lhs(m.env());
  lhs.linear_part().add(0, 1.0);
  EXPECT_TRUE(
      m.constraints.add_constraint(Constraint::create(lhs, Comparator::Le, 3.0, "c0").value())
          .has_value());
  return m;
}

TEST(HashMessages, GoldenExpressionEncodings) {
  // A separate environment, as id 1 must be ~x0 here but x1 in `env`.
  ArcEnv twin = binaries(1);
  ASSERT_TRUE(twin.write()->insert_inverted(0).has_value());  // ~x0, id 1
  const ArcEnv env = binaries(3);
  // Takes the expression by value and hands it back changed, so that a case can be built inside
  // the initializer list.
  const auto with = [](Expression e, std::function<void(Expression&)> change) {
    change(e);
    return e;
  };
  struct Case {
    const char* label;
    Expression expr;
    std::string bytes;
  };
  const Case cases[] = {
      {"1.5 + 2 x0 + 3 x0 x1", small_expr(env), kSmallExpr},
      {"the constant 0", Expression(env), ""},
      {"an inverted twin alone: flagged, set, not counted",
       with(Expression(twin), [](Expression& e) { e.linear_part().add(1, -1.0); }),
       "12 02 00 01 | 22 10" + k0 + " 00 00 00 00 00 00 F0 BF"},
      {"a quadratic part present but empty: quad_size is D, no rows",
       with(Expression(env),
            [](Expression& e) {
              // Only id 0 is used, so D is 1 although the environment holds three variables.
              e.linear_part().add(0, 1.0);
              e.quadratic_part() = core::Quadratic();
            }),
       "08 01 | 12 01 01 | 22 08" + k1 + "| 28 01"},
      {"a row of zeros is written, an empty row is not",
       with(Expression(env),
            [](Expression& e) {
              // The entry at (0, 2) makes D 3 and marks ids 0 and 2 active in spite of its 0.0. Id
              // 1, whose row is empty, stays 00 in the active list and gets no row.
              core::Quadratic q;
              q.index_mut(0, 2) = 0.0;
              q.push_back_empty(1);
              e.quadratic_part() = std::move(q);
            }),
       "08 02 | 12 03 01 00 01 | 22 18" + k0 + k0 + k0 + "| 28 03 | 32 01 00 | 3A 01 02 | 42 08" +
           k0 + "| 4A 01 01"},
      {"higher-order terms in ascending order of their ids, zeros too",
       with(Expression(env),
            [](Expression& e) {
              // The ids {2, 1, 1} are written sorted, as 1 1 2, and so come after 0 1 2. The
              // values follow that order, 1.5 before 0.0, although the terms are added the other
              // way round.
              core::HigherOrder ho;
              ho.add(std::vector<VarId>{2, 1, 1}, 0.0);
              ho.add(std::vector<VarId>{0, 1, 2}, 1.5);
              e.higher_order_part() = std::move(ho);
            }),
       "08 03 | 12 03 01 01 01 | 22 18" + k0 + k0 + k0 + "| 50 02 | 5A 10" + k1_5 + k0 +
           "| 62 06 00 01 02 01 01 02 | 6A 02 03 03"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(encode_hash_expr(c.expr), hex(c.bytes));
  }
}

TEST(HashMessages, GoldenEnvironmentAndCollectionEncodings) {
  // x, a removed variable, ~x, s, n in [0, unbounded), r in [-1.5, 2.5]: positions, not ids.
  ArcEnv env;
  const core::VarRef x = env.insert("x", Vtype::Binary, std::nullopt).value();
  const core::VarRef gone = env.insert("gone", Vtype::Binary, std::nullopt).value();
  ASSERT_TRUE(env.insert_inverted(x).has_value());
  env.remove(gone);
  ASSERT_TRUE(env.insert("s", Vtype::Spin, std::nullopt).has_value());
  ASSERT_TRUE(env.insert("n", Vtype::Integer, std::nullopt).has_value());
  ASSERT_TRUE(env.insert("r", Vtype::Real,
                         core::LazyBounds{core::Bound::bounded(-1.5), core::Bound::bounded(2.5)})
                  .has_value());
  // With id 1 removed, ids 0, 2, 3, 4 and 5 take positions 0 to 4: x is 0, ~x is 1 and points back
  // to 0, s is 2, n is 3 and r is 4. The unbounded upper end of n has no 8-byte value, while both
  // bounds of r do.
  EXPECT_EQ(encode_hash_env(env),
            hex("10 05 | 1A 01 00 | 22 01 02 | 2A 01 03 | 32 01 04 | 3A 01 78 | 42 01 73 | "
                "4A 01 6E | 52 01 72 | 5A 01 01 | 62 01 00 | 6A 08" +
                k0 +
                "| 7A 01 01 | 82 01 01 01 | 8A 01 08 00 00 00 00 00 00 F8 BF | "
                "92 01 08 00 00 00 00 00 00 04 40"));
  // Zero counts and empty lists are left out, so an empty environment has no bytes at all.
  EXPECT_EQ(encode_hash_env(ArcEnv()), Bytes{});

  // The left-hand side uses id 0 alone, so its D is 1 and it takes 2 + 3 + 10 = 15 bytes, the 0F
  // after the first tag.
  const Model m = small_model();
  EXPECT_EQ(encode_hash_constr(m.constraints),
            hex("0A 0F 08 01 12 01 01 22 08" + k1 + "| 12 08" + k3 + "| 1A 01 00 | 22 02 63 30"));
}

TEST(HashModel, GoldenMessageAndHash) {
  // The nested lengths add up from the parts: objective 54 (36), constraints 17 + 10 + 3 + 4 = 34
  // (22), environment 14 (0E). With two bytes of tag and length for each, 3 for the name and 10
  // for the sense, the message has 121 bytes.
  const std::string model = "0A 36" + kSmallExpr + "| 12 22 0A 0F 08 01 12 01 01 22 08" + k1 +
                            "12 08" + k3 +
                            "1A 01 00 22 02 63 30 | 1A 0E 10 02 1A 02 00 01 3A 02 "
                            "78 30 3A 02 78 31 | 22 01 6D |" +
                            kMinimize;
  const Model m = small_model();
  EXPECT_EQ(encode_hash_model(m), hex(model));
  // SipHash-1-3 under the zero key of the 8-byte length 121 and these bytes, as CPython's
  // hash() of them gives it under PYTHONHASHSEED=0.
  EXPECT_EQ(hash_model(m), 0xC5ABB3CC14E85446u);

  // Nothing but the name and the sense.
  const Model bare = Model::with_env("m", Sense::Minimize, ArcEnv());
  // The objective, constraints and environment each encode to nothing here, and their fields are
  // dropped, tags included.
  EXPECT_EQ(encode_hash_model(bare), hex("22 01 6D |" + kMinimize));
}

TEST(HashModel, IsTheHashOfTheLengthAndTheMessageBytes) {
  // Large enough that the message is fed to the hasher in many pieces, some larger than its
  // window (the environment, the dense lists), with runs of zeros short and long: a
  // constraint over the first and the last id, and one quadratic over ids far apart.
  Model m = Model::with_env("big", Sense::Maximize, binaries(20000));
  Expression objective(m.env(), 2.0);
  // Ends on id 19999 (7 * 2857), so D is 20,000. Between two set entries lie six zeros, the short
  // runs of 48 bytes.
  for (VarId id = 0; id < 20000; id += 7) objective.linear_part().add(id, 0.5 * id);
  m.set_objective(std::move(objective));
  Expression ends(m.env());
  // The linear list becomes 1.0, a run of 19,998 zeros (159,984 bytes) and -1.0.
  ends.linear_part().add(0, 1.0);
  ends.linear_part().add(19999, -1.0);
  core::Quadratic far;
  // The largest id, 15000, makes D 15,001: the linear list is written as that many zeros although
  // the expression has no linear term.
  far.add(3, 15000, 2.0);
  Expression apart(m.env());
  apart.quadratic_part() = std::move(far);
  for (Expression* lhs : {&ends, &apart}) {
    ASSERT_TRUE(m.constraints
                    .add_constraint(Constraint::create(*lhs, Comparator::Le, 1.0,
                                                       "c" + std::to_string(m.constraints.size()))
                                        .value())
                    .has_value());
  }
  const Bytes bytes = encode_hash_model(m).value();
  // The objective's linear list alone has 20,000 * 8 = 160,000 bytes.
  ASSERT_GT(bytes.size(), 100000u);
  std::string input(8, '\0');
  // Spells the length lowest byte first by shifting, so the expected input does not depend on the
  // host's byte order; a length of 121 would give 79 and seven zero bytes.
  for (int k = 0; k < 8; ++k) input[k] = static_cast<char>((bytes.size() >> (8 * k)) & 0xFF);
  input.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  EXPECT_EQ(hash_model(m), core::siphash13(input));
}

TEST(HashModel, EqualModelsHashAlikeWhereverTheyLive) {
  // Higher-order terms added in another order, and a decoded copy in a new environment.
  const auto build = [](bool reversed) {
    Model m = small_model();
    Expression objective = m.objective;
    core::HigherOrder ho;
    const std::vector<VarId> a{0, 1, 1};
    const std::vector<VarId> b{1, 0, 0, 1};
    // Each term keeps its coefficient in both orders, 2.0 for `a` and -1.0 for `b`, so only the
    // order of insertion differs. The message sorts them by ids, 0 0 1 1 before 0 1 1.
    ho.add(reversed ? b : a, reversed ? -1.0 : 2.0);
    ho.add(reversed ? a : b, reversed ? 2.0 : -1.0);
    objective.higher_order_part() = std::move(ho);
    m.set_objective(std::move(objective));
    return m;
  };
  const Model m = build(false);
  EXPECT_EQ(hash_model(m), hash_model(build(true)));
  EXPECT_EQ(hash_model(m), hash_model(m.deep_clone()));
  const Result<serializer::Bytes> blob = serializer::encode(m, true, std::nullopt);
  ASSERT_TRUE(blob.has_value());
  std::expected<serializer::Versioned, serializer::IoFailure> v =
      serializer::Versioned::from_bytes(*blob).decompress();
  ASSERT_TRUE(v.has_value());
  const Result<Model> decoded = serializer::decode<Model>(*v);
  ASSERT_TRUE(decoded.has_value());
  // Makes sure that the copy lives in another environment; otherwise the equality below would not
  // show that the environment's own id stays out of the hash.
  EXPECT_NE(decoded->env().id(), m.env().id());
  EXPECT_EQ(hash_model(*decoded), hash_model(m));
}

TEST(HashModel, EveryPartOfTheModelChangesTheHash) {
  struct Case {
    const char* label;
    std::function<void(Model&)> change;
  };
  // Each change starts from `small_model` and must move the hash by itself. The last one leaves
  // the objective's value as it was: it stores an entry of 0.0 at (0, 0), and stored zeros are
  // written. It can dereference the quadratic part because `small_expr` sets one.
  const Case cases[] = {
      {"another name", [](Model& m) { m.name = "n"; }},
      {"another sense", [](Model& m) { m.sense = Sense::Maximize; }},
      {"an unused variable", [](Model& m) { (void)m.add_var("y", Vtype::Binary, std::nullopt); }},
      {"a right-hand side",
       [](Model& m) {
         Constraint c = m.constraints["c0"];
         c.rhs = 4.0;
         // A failing ASSERT inside the lambda leaves only the lambda; the loop below still goes on
         // to compare the hashes.
         ASSERT_TRUE(m.constraints.set_constraint("c0", c).has_value());
       }},
      {"a second constraint",
       [](Model& m) {
         Expression lhs(m.env());
         lhs.linear_part().add(1, 1.0);
         ASSERT_TRUE(
             m.constraints.add_constraint(Constraint::create(lhs, Comparator::Ge, 0.0, "d").value())
                 .has_value());
       }},
      {"a quadratic coefficient stored as 0.0",
       [](Model& m) { m.objective.quadratic_part()->index_mut(0, 0) = 0.0; }},
  };
  const std::uint64_t base = *hash_model(small_model());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh model for each case, so that changes do not pile up.
    Model m = small_model();
    c.change(m);
    EXPECT_NE(hash_model(m), base);
  }

  // The order of constraints counts.
  const auto two = [](bool swapped) {
    Model m = Model::with_env("m", Sense::Minimize, binaries(2));
    for (int k = 0; k < 2; ++k) {
      // The name follows the id, so both models hold the same constraints, c0 over x0 and c1 over
      // x1, and differ in their order alone.
      const VarId id = static_cast<VarId>(swapped ? 1 - k : k);
      Expression lhs(m.env());
      lhs.linear_part().add(id, 1.0);
      EXPECT_TRUE(
          m.constraints
              .add_constraint(
                  Constraint::create(lhs, Comparator::Le, 1.0, "c" + std::to_string(id)).value())
              .has_value());
    }
    return m;
  };
  EXPECT_NE(hash_model(two(false)), hash_model(two(true)));

  // The bounds of Integer and Real variables count.
  const auto with_integer = [](std::optional<double> upper) {
    Model m = small_model();
    // Without a value the upper end is a default `Bound`, which must hash apart from a bound of 3.
    const core::Bound bound = upper ? core::Bound::bounded(*upper) : core::Bound();
    EXPECT_TRUE(m.add_var("n", Vtype::Integer, core::LazyBounds{{}, bound}).has_value());
    return *hash_model(m);
  };
  EXPECT_NE(with_integer(3.0), with_integer(4.0));
  EXPECT_NE(with_integer(3.0), with_integer(std::nullopt));

  // Ids count: the same names at the same positions with the same coefficient, but b under
  // id 2 (after a removed variable) rather than id 1.
  const auto over_b = [](bool gap) {
    Model m = Model::create("m");
    EXPECT_TRUE(m.add_var("a", Vtype::Binary, std::nullopt).has_value());
    // The environment message holds positions, so it is the same with and without the gap. The
    // difference comes from the objective: b under id 2 makes its D 3 instead of 2, which
    // lengthens its dense lists.
    if (gap) m.env().remove(m.add_var("gone", Vtype::Binary, std::nullopt).value());
    const VarId b = m.add_var("b", Vtype::Binary, std::nullopt).value().id();
    Expression objective(m.env());
    objective.linear_part().add(b, 1.0);
    m.set_objective(std::move(objective));
    return *hash_model(m);
  };
  EXPECT_NE(over_b(true), over_b(false));
}

// 600 constraints over the first and the last of 200,000 variables: a hash message of
// 1 GB, hashed within 100 MB.
TEST(HashModel, NeverHoldsItsMessage) {
  if (serializer::testing::mapped_bytes() == 0) GTEST_SKIP() << "no /proc/self/statm";
  constexpr int kVariables = 200'000;
  Model m = Model::with_env("wide", Sense::Minimize, binaries(kVariables));
  // Two terms are enough to make D 200,000: each left-hand side has a linear list of 1.6 MB and an
  // active list of 200,000 entries, so the model stays small while its message does not.
  for (int c = 0; c < 600; ++c) {
    Expression lhs(m.env());
    lhs.linear_part().add(0, 1.0);
    lhs.linear_part().add(kVariables - 1, 2.0);
    ASSERT_TRUE(
        m.constraints
            .add_constraint(
                Constraint::create(lhs, Comparator::Le, 1.0, "c" + std::to_string(c)).value())
            .has_value());
  }
  EXPECT_EQ(serializer::testing::run_limited([&] { return hash_model(m).has_value(); }), 0);
}

// Answers stop at every question, so hashing ends the first time it asks.
bool always_stop() noexcept { return true; }

TEST(HashModel, StopsWhenTheCheckSaysSo) {
  core::ArcEnv env;
  core::Expression objective(env, 0.0);
  core::Quadratic q;
  // Pairs each new variable with itself and all earlier ones, 200 * 201 / 2 = 20,100 terms, to
  // give the hash enough work to reach a question to the check.
  for (int k = 0; k < 200; ++k) {
    const core::VarId a = env.insert("x" + std::to_string(k), core::Vtype::Binary, {})->id();
    for (core::VarId b = 0; b <= a; ++b) q.add(b, a, 1.0);
  }
  objective.quadratic_part() = std::move(q);
  core::Model m = core::Model::with_env("m", types::Sense::Minimize, env);
  m.set_objective(std::move(objective));
  // Hashing must succeed without the check first, so that the later error can only come from the
  // check.
  const Result<std::uint64_t> whole = hash_model(m);
  ASSERT_TRUE(whole.has_value());
  const core::CancelCheck previous = core::set_cancel_check(always_stop);
  const Result<std::uint64_t> stopped = hash_model(m);
  // Put back before the assertions: a failing ASSERT returns from the test and would leave
  // `always_stop` installed for the tests that follow.
  core::set_cancel_check(previous);
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().kind(), ErrorKind::Interrupted);
}

// A model that still uses a variable another model over its environment substituted away
// is refused as saving it is; its neighbour whose variables all exist hashes.
TEST(HashModel, RefusesAVariableTheEnvironmentNoLongerHolds) {
  for (const serializer::testing::XUseCase& c : serializer::testing::x_use_cases()) {
    SCOPED_TRACE(c.label);
    // The first model has x removed from its environment and must fail with the text for that
    // place and id. The second differs only in keeping x, which shows that the removal, not the
    // kind of use, causes the refusal.
    const Result<std::uint64_t> refused =
        hash_model(serializer::testing::model_using_x(c.use, /*removed=*/true));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display(), serializer::testing::refusal(c.place, c.id));
    EXPECT_TRUE(hash_model(serializer::testing::model_using_x(c.use, false)).has_value());
  }
}

}  // namespace
}  // namespace zelkmodel::hashing
