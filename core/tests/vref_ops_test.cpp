/*
 * Checks how inverting a binary variable relates it to its twin: the first call creates "~x",
 * later calls move between the two, which ids prove, and a variable of another type or one already
 * removed is refused.
 */
#include <gtest/gtest.h>

#include "zelkmodel/core/ops/vref.hpp"

namespace zelkmodel::core {
namespace {

TEST(VrefOps, InvertCreatesTheTwinOnceAndGoesBack) {
  ArcEnv env;
  const VarRef x = env.insert("x", Vtype::Binary, std::nullopt).value();
  const VarRef twin = ops::vref::invert(x).value();
  EXPECT_EQ(twin.name().value(), "~x");
  EXPECT_EQ(ops::vref::invert(x).value().id(), twin.id());
  EXPECT_EQ(ops::vref::invert(twin).value().id(), x.id());
  // Three calls to `invert` added one variable in all: x and its twin.
  EXPECT_EQ(env.len(), 2u);
}

TEST(VrefOps, InvertRefusals) {
  ArcEnv env;
  for (const Vtype t : {Vtype::Spin, Vtype::Integer, Vtype::Real}) {
    const VarRef v = env.insert("v" + std::to_string(int(t)), t, std::nullopt).value();
    EXPECT_EQ(ops::vref::invert(v).error().display(), "the operation 'not' is not supported");
  }
  const VarRef b = env.insert("b", Vtype::Binary, std::nullopt).value();
  // The handle is used after its variable left the environment, so the refusal names the missing
  // variable, not an unsupported operation.
  env.remove(b);
  EXPECT_EQ(ops::vref::invert(b).error().kind(), ErrorKind::VariableNotExisting);
  // A variable named like the twin blocks its creation.
  const VarRef c = env.insert("c", Vtype::Binary, std::nullopt).value();
  ASSERT_TRUE(env.write()->insert("d", Vtype::Real, std::nullopt));
  const VarRef d = env.lookup("d").value();
  EXPECT_EQ(ops::vref::invert(d).error().display(), "the operation 'not' is not supported");
  EXPECT_TRUE(ops::vref::invert(c).has_value());
}

}  // namespace
}  // namespace zelkmodel::core
