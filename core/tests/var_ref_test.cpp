/*
 * Checks what a variable handle answers through its environment: queries on a live variable, the
 * same queries after removal, the hash, and equality across environments. Each test builds its own
 * environments, where ids count up from 0 in insertion order, so expected messages can spell an id
 * out. The last test reads a name-to-value sample instead, directly and through its TryIndex base.
 */
#include "zelkmodel/core/var_ref.hpp"

#include <gtest/gtest.h>

#include "zelkmodel/core/direct_sample.hpp"

namespace zelkmodel::core {
namespace {

TEST(VarRef, QueriesReadTheCurrentRecord) {
  ArcEnv env;
  const VarRef x = env.insert("x", Vtype::Binary, std::nullopt).value();
  EXPECT_EQ(x.name().value(), "x");
  EXPECT_EQ(x.vtype().value(), Vtype::Binary);
  EXPECT_EQ(x.bounds().value(), (Bounds{Bound::bounded(0), Bound::bounded(1)}));
  EXPECT_EQ(x.inverted().value(), std::nullopt);

  // The handle x predates its twin and is not fetched again, so seeing the link through it shows
  // that queries read the environment, not a snapshot.
  const VarRef twin = env.insert_inverted(x).value();
  EXPECT_EQ(x.inverted().value()->id(), twin.id());
  EXPECT_EQ(twin.inverted().value()->id(), x.id());
  EXPECT_EQ(twin.display(), "Var(~x)");
  EXPECT_EQ(x.display(), "Var(x)");
  EXPECT_EQ(twin.variable().value().vtype, Vtype::InvertedBinary);
}

TEST(VarRef, RemovedVariableFailsButStillPrints) {
  ArcEnv env;
  for (const char* n : {"a", "b", "c", "d"}) ASSERT_TRUE(env.insert(n, Vtype::Real, std::nullopt));
  const VarRef d = env.lookup("d").value();
  env.remove(d);
  const std::string missing = "variable does not exist: 3";
  EXPECT_EQ(d.check_living().error().display(), missing);
  EXPECT_EQ(d.name().error().display(), missing);
  EXPECT_EQ(d.vtype().error().display(), missing);
  EXPECT_EQ(d.bounds().error().display(), missing);
  EXPECT_EQ(d.inverted().error().display(), missing);
  EXPECT_EQ(d.variable().error().display(), missing);
  EXPECT_EQ(d.hash().error().display(), missing);
  EXPECT_EQ(d.display(), "<deleted>");
  // The debug text and env_id need no living record, so they still identify the handle once its
  // name is gone.
  EXPECT_EQ(d.debug(), "Var(id=3, env_id=" + std::to_string(env.id()) + ")");
  EXPECT_EQ(d.env_id(), env.id());
}

TEST(VarRef, HashIsSipHashOfTheNameAndFF) {
  // Expected values: CPython's hash(name.encode() + b"\xff") under PYTHONHASHSEED=0.
  ArcEnv a;
  ArcEnv b;
  const VarRef xa = a.insert("x", Vtype::Binary, std::nullopt).value();
  // The padding gives x id 1 in b against id 0 in a, and the types differ too, so equal hashes
  // show that none of these enter the hash.
  ASSERT_TRUE(b.insert("pad", Vtype::Real, std::nullopt));
  const VarRef xb = b.insert("x", Vtype::Spin, std::nullopt).value();
  EXPECT_EQ(xa.hash().value(), 8312289520117458465ull);
  EXPECT_EQ(xb.hash().value(), 8312289520117458465ull);
  EXPECT_EQ(a.insert_inverted(xa).value().hash().value(), 8401950350016406219ull);
  EXPECT_EQ(a.insert("abc_1", Vtype::Real, std::nullopt).value().hash().value(),
            4401077071455680297ull);
}

TEST(VarRef, EqualityComparesIdsThenContents) {
  ArcEnv a;
  ArcEnv b;
  const VarRef xa = a.insert("x", Vtype::Binary, std::nullopt).value();
  const VarRef xb = b.insert("x", Vtype::Binary, std::nullopt).value();
  const VarRef ya = a.insert("y", Vtype::Binary, std::nullopt).value();
  EXPECT_TRUE(xb == xa);
  EXPECT_FALSE(xa == xb);  // a also holds y, which b lacks: content equality is one-way
  EXPECT_FALSE(xa == ya);
  ArcEnv c;
  // Id and name match those of x in a, so only the type can make this comparison fail.
  const VarRef xc = c.insert("x", Vtype::Spin, std::nullopt).value();
  EXPECT_FALSE(xc == xa);
}

TEST(DirectSample, LooksUpExactNames) {
  DirectSample s;
  s.insert("x", 1.5);
  s.insert("y", 2.0);
  // The second insert of x replaces 1.5 with 3.0 and adds no entry, so the size stays 2.
  s.insert("x", 3.0);
  EXPECT_EQ(s.size(), 2u);
  EXPECT_EQ(s.try_index("x").value(), 3.0);
  const TryIndex& source = s;
  EXPECT_EQ(source.try_index("X").error().display(), "variable does not exist: X");
}

}  // namespace
}  // namespace zelkmodel::core
