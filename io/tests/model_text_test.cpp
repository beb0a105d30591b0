/*
 * Pins the exact text of models and model specs, including the constraint collection embedded in a
 * model's repr. Variables are added first because the expressions are written over their ids;
 * `build` then turns the listed terms into an objective or a constraint body. Format options that
 * a model has no text for raise a fault, and `fault_text` turns that fault into a string so its
 * message is compared like other output.
 */
#include "zelkmodel/io/model_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "text_fixture.hpp"
#include "zelkmodel/error/internal_fault.hpp"
#include "zelkmodel/io/custom_format.hpp"
#include "zelkmodel/io/specs_text.hpp"

namespace zelkmodel::io {
namespace {

using core::Comparator;
using core::Constraint;
using core::Model;
using testing::build;
using types::Ctype;
using types::CtypeSet;
using types::Sense;
using types::Specs;
using types::Vtype;
using types::VtypeSet;

// Returns the message of the InternalFault thrown by `render`, or "no fault" when it returns
// normally, so a missing fault shows up as a string mismatch. Other exception types pass through
// and fail the test.
std::string fault_text(auto render) {
  try {
    render();
  } catch (const error::InternalFault& fault) {
    return fault.what();
  }
  return "no fault";
}

TEST(ModelText, ReprEmbedsObjectiveAndCollection) {
  Model m = Model::create();
  const core::VarId x = m.add_var("x", Vtype::Binary, {}).value().id();
  const core::VarId y = m.add_var("y", Vtype::Binary, {}).value().id();
  m.set_objective(build(m.env(), {{{x}, 2}, {{y}, 1}}));
  EXPECT_EQ(repr(m), "Model(name=unnamed, sense=Minimize, objective=2 x + y, constraints={})");
  ASSERT_TRUE(m.constraints.add_constraint(
      Constraint::create(build(m.env(), {{{x}, 1}, {{y}, 1}}), Comparator::Le, 1).value()));
  // The constraint was created without a name and is listed as c0.
  EXPECT_EQ(repr(m),
            "Model(name=unnamed, sense=Minimize, objective=2 x + y, constraints={c0: x + y <= 1})");
  Model named = Model::create("my model", Sense::Maximize);
  EXPECT_EQ(repr(named), "Model(name=my model, sense=Maximize, objective=0, constraints={})");
}

TEST(ModelText, StrIsTheListing) {
  const Model m = Model::create("m");
  EXPECT_EQ(str(m), "Model: m\nMinimize\n  ");
}

TEST(ModelText, OnlyTheDefaultCaseHasText) {
  const Model m = Model::create();
  const FormatOpt sol = FormatOpt::py_sol({});
  EXPECT_EQ(fault_text([&] { (void)str(m, sol); }), "cannot format Model for PySol opts");
  EXPECT_EQ(fault_text([&] { (void)repr(m, sol); }), "cannot format Model for PySol opts");
  EXPECT_EQ(fault_text([&] { (void)str(m, FormatOpt::plain()); }), "not implemented");
  EXPECT_EQ(fault_text([&] { (void)repr(m, FormatOpt::plain()); }), "not implemented");
}

TEST(SpecsText, StrAndReprAlike) {
  struct Case {
    Specs specs;
    const char* text;
  };
  // Set members do not print in the order written: {Integer, Binary} gives "Binary | Integer". An
  // unset set prints None, while an empty one prints nothing after the equals sign.
  const Case cases[] = {
      {Specs{Sense::Minimize, VtypeSet{Vtype::Integer, Vtype::Binary},
             CtypeSet{Ctype::LessEqual, Ctype::Equality}, 2, 1, 10},
       "ModelSpecs(sense=Minimize, vtype=Binary | Integer, constraints=Equality | LessEqual, "
       "max_degree=2, max_constraint_degree=1, max_num_variables=10)"},
      {Specs{},
       "ModelSpecs(sense=None, vtype=None, constraints=None, max_degree=None, "
       "max_constraint_degree=None, max_num_variables=None)"},
      {Specs{.vtypes = VtypeSet{}},
       "ModelSpecs(sense=None, vtype=, constraints=None, "
       "max_degree=None, max_constraint_degree=None, "
       "max_num_variables=None)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(str(c.specs), c.text);
    EXPECT_EQ(repr(c.specs, FormatOpt::py_sol({})), c.text);
  }
}

}  // namespace
}  // namespace zelkmodel::io
