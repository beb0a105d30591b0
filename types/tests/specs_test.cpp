/*
 * Covers the two printed forms of a specs record and the check that one record meets another's
 * requirements. Fields are optional, and an absent field behaves differently from an empty set in
 * printing.
 */
#include "zelkmodel/types/specs.hpp"

#include <gtest/gtest.h>

namespace zelkmodel::types {
namespace {

TEST(Specs, Text) {
  EXPECT_EQ(Specs{}.text(),
            "ModelSpecs(sense=None, vtype=None, constraints=None, max_degree=None, "
            "max_constraint_degree=None, max_num_variables=None)");
  // Values follow the field order, ending with the three limits. The empty VtypeSet is present but
  // has no members, so it prints as "vtype=" rather than "vtype=None".
  const Specs s{Sense::Minimize, VtypeSet{}, CtypeSet{Ctype::Equality, Ctype::LessEqual}, 2, 1, 10};
  EXPECT_EQ(s.text(),
            "ModelSpecs(sense=Minimize, vtype=, constraints=Equality | LessEqual, max_degree=2, "
            "max_constraint_degree=1, max_num_variables=10)");
  EXPECT_EQ(s.debug(),
            "Specs { sense: Some(Minimize), vtypes: Some(), constraints: Some(Equality | "
            "LessEqual), max_degree: Some(2), max_constraint_degree: Some(1), "
            "max_num_variables: Some(10) }");
}

// A required field that is absent imposes nothing, but one that is present fails if the own field
// is absent. Limits are upper bounds (2 meets 2 but not 1), variable types must be a subset, and
// senses must match.
TEST(Specs, Satisfies) {
  struct Case {
    const char* what;
    Specs own;
    Specs required;
    bool met;
  };
  // In the last case Inequality is not expanded as to_enumset would do, so LessEqual is not a
  // subset of it.
  const Case cases[] = {
      {"empty meets empty", {}, {}, true},
      {"anything meets empty", {Sense::Maximize, VtypeSet{Vtype::Real}, {}, 9, 9, 9}, {}, true},
      {"degree equal", {.max_degree = 2}, {.max_degree = 2}, true},
      {"degree above", {.max_degree = 2}, {.max_degree = 1}, false},
      {"own absent", {}, {.max_num_variables = 5}, false},
      {"vtypes subset",
       {.vtypes = VtypeSet{Vtype::Binary}},
       {.vtypes = VtypeSet{Vtype::Binary, Vtype::Spin}},
       true},
      {"vtypes not subset",
       {.vtypes = VtypeSet{Vtype::Binary, Vtype::Integer}},
       {.vtypes = VtypeSet{Vtype::Binary}},
       false},
      {"sense differs", {.sense = Sense::Minimize}, {.sense = Sense::Maximize}, false},
      {"ctypes as stored",
       {.constraints = CtypeSet{Ctype::LessEqual}},
       {.constraints = CtypeSet{Ctype::Inequality}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.own.satisfies(c.required), c.met);
  }
}

}  // namespace
}  // namespace zelkmodel::types
