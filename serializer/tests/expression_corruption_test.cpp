// Truncations and byte flips of valid expression blobs: each must give an error or an
// expression whose stores keep their invariants, never a crash or an unexpected fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "versions/v1/expression.hpp"
#include "zelkmodel/error/internal_fault.hpp"
#include "zelkmodel/serializer/encodables/expression.hpp"

namespace zelkmodel::serializer {
namespace {

using core::ArcEnv;
using core::Expression;
using core::VarId;

// x0 .. x4 and the twin of x0 (id 5).
ArcEnv environment() {
  ArcEnv env;
  for (const char* name : {"x0", "x1", "x2", "x3", "x4"}) {
    EXPECT_TRUE(env.insert(name, core::Vtype::Binary, std::nullopt).has_value());
  }
  EXPECT_TRUE(env.write()->insert_inverted(0).has_value());
  return env;
}

Expression sample(const ArcEnv& env) {
  Expression expr(env, 0.75);
  expr.linear_part().add(1, 2.0);
  expr.linear_part().add(4, -1.0);
  core::Quadratic q;
  q.add(0, 3, 1.5);
  q.add(2, 5, -2.0);
  q.add(3, 3, 4.0);
  expr.quadratic_part() = std::move(q);
  core::HigherOrder ho;
  ho.add(std::vector<VarId>{4, 1, 2}, 3.0);
  ho.add(std::vector<VarId>{0, 0, 5, 2}, -0.5);
  expr.higher_order_part() = std::move(ho);
  return expr;
}

// Invariants of every expression a decoder returns: sorted stores and ids of `env` only.
void check_valid(const Expression& expr, const ArcEnv& env) {
  const auto held = [&](VarId id) { return env.read()->find(id) != nullptr; };
  std::optional<VarId> previous;
  for (const core::OneVarTerm& t : expr.linear_part()) {
    ASSERT_TRUE(!previous || *previous < t.idx);
    ASSERT_TRUE(held(t.idx));
    previous = t.idx;
  }
  if (const auto& q = expr.quadratic_part()) {
    std::optional<VarId> previous_row;
    for (const core::TwoVarTerm& row : q->adj()) {
      ASSERT_TRUE(!previous_row || *previous_row < row.idx);
      ASSERT_TRUE(held(row.idx));
      previous_row = row.idx;
      std::optional<VarId> previous_column;
      for (const core::OneVarTerm& t : row.neighborhood) {
        ASSERT_GE(t.idx, row.idx);
        ASSERT_TRUE(!previous_column || *previous_column < t.idx);
        ASSERT_TRUE(held(t.idx));
        previous_column = t.idx;
      }
    }
  }
  if (const auto& ho = expr.higher_order_part()) {
    for (const core::HigherOrder::Entry e : ho->iter_contrib()) {
      ASSERT_FALSE(e.ids.empty());
      ASSERT_TRUE(std::ranges::is_sorted(e.ids));
      for (const VarId id : e.ids) ASSERT_TRUE(held(id));
    }
  }
  // What decodes also encodes and decodes again.
  const Result<Bytes> again = encode(expr, false, std::nullopt);
  ASSERT_TRUE(again.has_value());
  std::expected<Versioned, IoFailure> v = Versioned::from_bytes(*again).decompress();
  ASSERT_TRUE(v.has_value());
  ASSERT_TRUE(decode<Expression>(*v, env).has_value());
}

void check_outcome(const Bytes& blob, const ArcEnv& env) {
  try {
    std::expected<Versioned, IoFailure> v = Versioned::from_bytes(blob).decompress();
    if (!v) return;  // a damaged frame: the failure Python raises as OSError
    const Result<Expression> expr = decode<Expression>(*v, env);
    if (expr) return check_valid(*expr, env);
    ASSERT_EQ(expr.error().kind(), ErrorKind::Decoding) << expr.error().display();
  } catch (const error::InternalFault& fault) {
    // The one fault callers rely on: a flipped version number.
    ASSERT_STREQ(fault.what(), "unkown version");
  }
}

std::vector<Bytes> valid_blobs(const Expression& expr) {
  std::vector<Bytes> blobs;
  for (const bool compress : {false, true}) blobs.push_back(*encode(expr, compress, std::nullopt));
  const Bytes v1 = v1::SerExpression::create(expr).encode_to_bytes();
  for (const bool compress : {false, true}) {
    blobs.push_back(*encode_blob(Version::V1, compress, std::nullopt,
                                 [&](auto& sink) { sink.raw_bytes(ByteView(v1)); }));
  }
  return blobs;
}

TEST(ExpressionCorruption, TruncationsAndByteFlipsNeverCrash) {
  const ArcEnv env = environment();
  for (const Bytes& blob : valid_blobs(sample(env))) {
    testing::mutate(blob, [&](const Bytes& mutated) { check_outcome(mutated, env); });
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace zelkmodel::serializer
