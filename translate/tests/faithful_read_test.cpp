// Small LP and MPS texts that once read as another model, each beside the neighbouring forms
// that must keep their meaning: every text reads as the model it holds or is refused.
#include <gtest/gtest.h>

#include <string>

#include "test_support.hpp"
#include "zelkmodel/translate/lp_translator.hpp"
#include "zelkmodel/translate/mps_translator.hpp"

namespace zelkmodel::translate {
namespace {

enum class Format : std::uint8_t { Lp, Mps };

struct Case {
  Format format;
  std::string text;
  const char* result;  // `testing::describe` of the model, or "error: " and the error
};

// An objective row, one constraint row r and a column x on both.
const std::string kHead = "NAME t\nROWS\n N obj\n L r\nCOLUMNS\n x obj 1 r 1\n";

TEST(FaithfulRead, EachTextReadsAsItsModelOrIsRefused) {
  const Case cases[] = {
      // An MPS text cut short is refused, wherever it stops; what follows ENDATA is not read.
      {Format::Mps, "NAME t\nROWS\n N obj\n L r1\n L r2\nCOLUMNS\n    x obj 1 r1 2\n",
       "error: translation error: MPS text ends before ENDATA"},
      {Format::Mps, kHead + "RHS\n rhs r 4",
       "error: translation error: MPS text ends before ENDATA"},
      {Format::Mps, "", "error: translation error: MPS text ends before ENDATA"},
      // A header after ENDATA opens a section again, which needs its own ENDATA.
      {Format::Mps, kHead + "ENDATA\nROWS\n L c\n",
       "error: translation error: MPS text ends before ENDATA"},
      {Format::Mps, kHead + "ENDATA\nanything [ at all\nROWS\n",
       "t Minimize | x:Real[0,Unbounded] | x=1 | r: x=1 <= 0"},

      // An entry for a row that ROWS does not declare is refused, naming it.
      {Format::Mps, kHead + " x r9 5\nENDATA",
       "error: translation error: Column 'x' has an entry for row 'r9', which ROWS does not "
       "declare"},
      {Format::Mps, kHead + "RHS\n rhs r 2 r9 3\nENDATA",
       "error: translation error: An RHS entry names row 'r9', which ROWS does not declare"},
      {Format::Mps, kHead + "QCMATRIX r9\n x x 1\nENDATA",
       "error: translation error: QCMATRIX entries name row 'r9', which ROWS does not declare"},
      // A second N row is a free row: dropped with its entries. An RHS on the objective row
      // is the negated objective constant.
      {Format::Mps,
       "NAME t\nROWS\n N obj\n N spare\n L r\nCOLUMNS\n x obj 1 spare 4\n x r 1\nRHS\n"
       " rhs r 2 spare 9\n rhs obj 5\nENDATA",
       "t Minimize | x:Real[0,Unbounded] | #=-5 x=1 | r: x=1 <= 2"},
      // A name that only BOUNDS lines give is a variable with those bounds and type, and
      // quadratic entries may use it.
      {Format::Mps, kHead + "BOUNDS\n UP b y 3\n BV b z\n LI b w 2\nENDATA",
       "t Minimize | w:Integer[2,Unbounded] x:Real[0,Unbounded] y:Real[0,3] z:Binary[0,1] | "
       "x=1 | r: x=1 <= 0"},
      {Format::Mps, kHead + "BOUNDS\n FR b y\nQUADOBJ\n x y 2\nENDATA",
       "t Minimize | x:Real[0,Unbounded] y:Real[Unbounded,Unbounded] | x=1 x*y=2 | r: x=1 <= 0"},
      {Format::Mps,
       "NAME t\nROWS\n N obj\nCOLUMNS\n M 'MARKER' 'INTORG'\n x obj 1\n M 'MARKER' 'INTEND'\n"
       "BOUNDS\n UP b x 10\nENDATA",
       "t Minimize | x:Integer[0,10] | x=1 | -"},

      // One RHS set and one BOUNDS set: a line of another set is refused, naming both.
      {Format::Mps, kHead + "RHS\n rhs1 r 2\n rhs2 r 5\nENDATA",
       "error: translation error: More than one RHS set ('rhs1', 'rhs2'): a model holds one"},
      {Format::Mps, kHead + "RHS\n rhs1 r 2\nBOUNDS\n UP b x 9\nRHS\n rhs2 obj 5\nENDATA",
       "error: translation error: More than one RHS set ('rhs1', 'rhs2'): a model holds one"},
      {Format::Mps, kHead + "BOUNDS\n UP b1 x 2\n UP b2 x 5\nENDATA",
       "error: translation error: More than one BOUNDS set ('b1', 'b2'): a model holds one"},
      {Format::Mps,
       kHead + "RHS\n rhs r 2\n rhs obj 5\nBOUNDS\n UP b x 4\nRHS\n rhs r 3\n"
               "BOUNDS\n LO b x 1\nENDATA",
       "t Minimize | x:Real[1,4] | #=-5 x=1 | r: x=1 <= 3"},

      // "integer" heads the general-integer section, after Binaries too.
      {Format::Lp, "Min\n x + y\nSubject To\n c: x + y >= 1\nBinaries\n b\ninteger\n y\nEnd",
       "unnamed Minimize | b:Binary[0,1] x:Real[0,Unbounded] y:Integer[0,Unbounded] | x=1 y=1 | "
       "c: x=1 y=1 >= 1"},
      {Format::Lp, "Min\n x + integer\nEnd",
       "error: translation error: LP files cannot carry the variable name 'integer': it is an "
       "LP keyword"},
      {Format::Lp, "Min\n x + y\nIntegers\n y\nEnd",
       "unnamed Minimize | x:Real[0,Unbounded] y:Integer[0,Unbounded] | x=1 y=1 | -"},
      {Format::Lp, "Min\n x + y\nGeneral\n y\nEnd",
       "unnamed Minimize | x:Real[0,Unbounded] y:Integer[0,Unbounded] | x=1 y=1 | -"},
      {Format::Lp, "Min\n x + integer2\nGenerals\n integer2\nEnd",
       "unnamed Minimize | integer2:Integer[0,Unbounded] x:Real[0,Unbounded] | integer2=1 x=1 | "
       "-"},

      // After "]", "/" is followed by the number 2 standing alone.
      {Format::Lp, "Min\n obj: [ x ^ 2 ] / 20\nEnd",
       "error: translation error: LP text cannot be read at '[ x ^ 2 ] / 20': after ']', '/' "
       "halves: the number 2 must stand alone"},
      {Format::Lp, "Min\n obj: [ x ^ 2 ] / 2.5\nEnd",
       "error: translation error: LP text cannot be read at '[ x ^ 2 ] / 2.5': after ']', '/' "
       "halves: the number 2 must stand alone"},
      {Format::Lp, "Min\n obj: [ x ^ 2 ] / 2e1 + y\nEnd",
       "error: translation error: LP text cannot be read at '[ x ^ 2 ] / 2e1 + y': after ']', "
       "'/' halves: the number 2 must stand alone"},
      {Format::Lp, "Min\n obj: [ x ^ 2 ] / 4\nEnd",
       "error: translation error: Unexpected character: /"},
      {Format::Lp, "Min\n obj: [ x ^ 2 ] / 2\nEnd",
       "unnamed Minimize | x:Real[0,Unbounded] | x*x=0.5 | -"},
      {Format::Lp, "Min\n obj: [ x ^ 2 ] / 2 3\nEnd",
       "unnamed Minimize | x:Real[0,Unbounded] | x*x=1.5 | -"},
      {Format::Lp, "Min\n obj: [ x ^ 2 ]/2-y\nEnd",
       "unnamed Minimize | x:Real[0,Unbounded] y:Real[0,Unbounded] | x*x=0.5 y=-1 | -"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<core::Model> m =
        c.format == Format::Lp ? LpTranslator::translate(c.text) : MpsTranslator::translate(c.text);
    EXPECT_EQ(m ? testing::describe(*m) : "error: " + m.error().display(), c.result);
  }
}

}  // namespace
}  // namespace zelkmodel::translate
