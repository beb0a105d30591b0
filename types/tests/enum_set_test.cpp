/*
 * Pins the text, construction and comparison rules of the enum sets. A set prints its members in
 * discriminant order, not insertion order, joined by " | ", and an empty set prints as nothing.
 */
#include "zelkmodel/types/enum_set.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "zelkmodel/types/comparator.hpp"
#include "zelkmodel/types/sense.hpp"

namespace zelkmodel::types {
namespace {

TEST(EnumSet, TextsInDiscriminantOrder) {
  EXPECT_EQ((VtypeSet{Vtype::Spin, Vtype::Binary}).text(), "Binary | Spin");
  EXPECT_EQ(VtypeSet{}.text(), "");
  EXPECT_EQ(text(Vtype::InvertedBinary), "InvertedBinary");
  EXPECT_EQ(text(Ctype::GreaterEqual), "GreaterEqual");
  EXPECT_EQ(text(Sense::Maximize), "Maximize");
  EXPECT_EQ(text(Comparator::Le), "<=");
}

TEST(EnumSet, ToEnumsetExpandsOnlyInequality) {
  const std::vector<Ctype> ineq = {Ctype::Inequality};
  // Inequality brings in both of its directions, but LessEqual alone, below, pulls in nothing
  // else; repeated entries collapse into one member.
  EXPECT_EQ(to_enumset(ineq).text(), "Inequality | LessEqual | GreaterEqual");
  const std::vector<Ctype> le = {Ctype::LessEqual, Ctype::LessEqual};
  EXPECT_EQ(to_enumset(le), CtypeSet(Ctype::LessEqual));
  EXPECT_TRUE(to_enumset(std::vector<Ctype>{}).empty());
  const std::vector<Vtype> v = {Vtype::Real, Vtype::Binary, Vtype::Real};
  EXPECT_EQ(to_enumset(v), (VtypeSet{Vtype::Binary, Vtype::Real}));
}

TEST(EnumSet, SingleMemberComparisonAndNegation) {
  EXPECT_EQ(VtypeSet{Vtype::Spin}, Vtype::Spin);
  // Equality with a bare member needs that member to be the only one, so containing Spin is not
  // enough.
  EXPECT_NE((VtypeSet{Vtype::Spin, Vtype::Real}), Vtype::Spin);
  EXPECT_EQ(~VtypeSet(Vtype::Spin),
            (VtypeSet{Vtype::Binary, Vtype::InvertedBinary, Vtype::Integer, Vtype::Real}));
  // Complement stays within the five declared members: 0x1f is five one-bits, with no stray higher
  // bits that would break equality.
  EXPECT_EQ((~VtypeSet{}).bits(), 0x1f);
}

}  // namespace
}  // namespace zelkmodel::types
