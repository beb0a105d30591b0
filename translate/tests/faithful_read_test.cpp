// Small LP and MPS texts that once read as another model, each beside the neighbouring forms
// that must keep their meaning: every text reads as the model it holds or is refused.
#include <gtest/gtest.h>

#include <limits>
#include <span>
#include <sstream>
#include <string>
#include <vector>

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

void expect_results(std::span<const Case> cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<core::Model> m =
        c.format == Format::Lp ? LpTranslator::translate(c.text) : MpsTranslator::translate(c.text);
    EXPECT_EQ(m ? testing::describe(*m) : "error: " + m.error().display(), c.result);
  }
}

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

      // The sense word of the one-line OBJSENSE form is read in any case, as the section
      // form reads it; a word neither knows is refused.
      {Format::Mps, "NAME t\nOBJSENSE max\nROWS\n N obj\nCOLUMNS\n x obj 1\nENDATA",
       "t Maximize | x:Real[0,Unbounded] | x=1 | -"},
      {Format::Mps, "NAME t\nOBJSENSE Maximize\nROWS\n N obj\nCOLUMNS\n x obj 1\nENDATA",
       "t Maximize | x:Real[0,Unbounded] | x=1 | -"},
      {Format::Mps, "NAME t\nOBJSENSE\n    MAX\nROWS\n N obj\nCOLUMNS\n x obj 1\nENDATA",
       "t Maximize | x:Real[0,Unbounded] | x=1 | -"},
      {Format::Mps, "NAME t\nOBJSENSE Maximum\nROWS\n N obj\nCOLUMNS\n x obj 1\nENDATA",
       "error: translation error: Unexpected sense: Maximum"},
      // The header's word settles the sense: the lines below it are read, and may repeat it,
      // but one naming the other sense, which other readers take, is refused.
      {Format::Mps,
       "NAME t\nOBJSENSE MAX\n    max\n    MAXIMIZE\nROWS\n N obj\nCOLUMNS\n x obj 1\nENDATA",
       "t Maximize | x:Real[0,Unbounded] | x=1 | -"},
      {Format::Mps, "NAME t\nOBJSENSE max\n    MIN\nROWS\n N obj\nCOLUMNS\n x obj 1\nENDATA",
       "error: translation error: Sense contradicts the OBJSENSE header's 'max': MIN"},
      {Format::Mps,
       "NAME t\nOBJSENSE MIN\n    minimize\n    MAX\nROWS\n N obj\nCOLUMNS\n x obj 1\nENDATA",
       "error: translation error: Sense contradicts the OBJSENSE header's 'MIN': MAX"},
      {Format::Mps, "NAME t\nOBJSENSE MAX\n    FOO\nROWS\n N obj\nCOLUMNS\n x obj 1\nENDATA",
       "error: translation error: Unexpected sense: FOO"},
      {Format::Mps, "NAME t\nOBJSENSE MAX MIN\nROWS\n N obj\nCOLUMNS\n x obj 1\nENDATA",
       "error: translation error: Unexpected sense: MAX MIN"},
      {Format::Mps, "NAME t\nOBJSENSE\n    MAX MIN\nROWS\n N obj\nCOLUMNS\n x obj 1\nENDATA",
       "error: translation error: Unexpected sense: MAX MIN"},

      // Headers start in column 1: below NAME, an indented or misspelled header is content of
      // the NAME section, refused as content before the first section is.
      {Format::Mps, "NAME t\n OBJSENSE\n    MAX\nROWS\n N obj\nCOLUMNS\n x obj 1\nENDATA",
       "error: translation error: Unexpected content in NAME section: OBJSENSE"},
      {Format::Mps, "NAME t\nOBJSENCE\n    MAX\nROWS\n N obj\nCOLUMNS\n x obj 1\nENDATA",
       "error: translation error: Unexpected content in NAME section: OBJSENCE"},
      {Format::Mps, "NAME\n    t\nROWS\n N obj\nCOLUMNS\n x obj 1\nENDATA",
       "error: translation error: Unexpected content in NAME section: t"},
      {Format::Mps, kHead + "NAME u\n L r2\nENDATA",
       "error: translation error: Unexpected content in NAME section: L r2"},
      {Format::Mps, " OBJSENSE\nNAME t\nROWS\n N obj\nCOLUMNS\n x obj 1\nENDATA",
       "error: translation error: Unexpected content before first section: OBJSENSE"},
      // Comments, blank lines and headers may follow NAME; a column named NAMES, or NAME on
      // an indented line, is a column like x.
      {Format::Mps,
       "NAME t\n* comment\n\nOBJSENSE\n    MAX\nROWS\n N obj\nCOLUMNS\n x obj 1\nNAMES obj 2\n"
       " NAME obj 3\nENDATA",
       "t Maximize | NAME:Real[0,Unbounded] NAMES:Real[0,Unbounded] x:Real[0,Unbounded] | NAME=3 "
       "NAMES=2 x=1 | -"},

      // A ROWS line declares one row, a QUADOBJ or QCMATRIX line holds one entry: a second
      // one on the line is refused, not dropped.
      {Format::Mps, "NAME t\nROWS\n N obj\n L c1 G c2\nCOLUMNS\n x obj 1 c1 1\nENDATA",
       "error: translation error: Invalid ROWS line (not 2 fields): L c1 G c2"},
      {Format::Mps, "NAME t\nROWS\n N obj\n L c1 1\nCOLUMNS\n x obj 1 c1 1\nENDATA",
       "error: translation error: Invalid ROWS line (not 2 fields): L c1 1"},
      {Format::Mps, "NAME t\nROWS\n N obj\n L c1\n G c2\nCOLUMNS\n x obj 1 c1 1\n x c2 1\nENDATA",
       "t Minimize | x:Real[0,Unbounded] | x=1 | c1: x=1 <= 0 ; c2: x=1 >= 0"},
      {Format::Mps, kHead + " y obj 1\nQUADOBJ\n x x 2 y 6\nENDATA",
       "error: translation error: Invalid quadratic line (expected 3 parts): x x 2 y 6"},
      {Format::Mps, kHead + " y obj 1\nQUADOBJ\n x x 2 y\nENDATA",
       "error: translation error: Invalid quadratic line (expected 3 parts): x x 2 y"},
      {Format::Mps, kHead + " y obj 1\nQCMATRIX r\n x y 1 y x 1\nENDATA",
       "error: translation error: Invalid quadratic line (expected 3 parts): x y 1 y x 1"},
      {Format::Mps, kHead + " y obj 1\nQUADOBJ\n x x 2\n y y 6\nQCMATRIX r\n x y 1\n y x 1\nENDATA",
       "t Minimize | x:Real[0,Unbounded] y:Real[0,Unbounded] | x=1 x*x=1 y=1 y*y=3 | r: x=1 "
       "x*y=2 <= 0"},

      // COLUMNS and RHS lines take 3 or 5 fields, BOUNDS lines 4, or 3 or 4 for the types
      // without a value: a field too many or too few is refused, not read in part.
      {Format::Mps, kHead + " y obj 1 r\nENDATA",
       "error: translation error: Invalid COLUMNS line (not 3 or 5 fields): y obj 1 r"},
      {Format::Mps, kHead + " y obj 1 r 2 s\nENDATA",
       "error: translation error: Invalid COLUMNS line (not 3 or 5 fields): y obj 1 r 2 s"},
      {Format::Mps, kHead + "RHS\n rhs r 4 obj\nENDATA",
       "error: translation error: Invalid RHS line (not 3 or 5 fields): rhs r 4 obj"},
      {Format::Mps, kHead + "RHS\n rhs r 4 obj 5 r 6\nENDATA",
       "error: translation error: Invalid RHS line (not 3 or 5 fields): rhs r 4 obj 5 r 6"},
      {Format::Mps, kHead + "RHS\n rhs r 4\n rhs obj 5 r 6\nENDATA",
       "t Minimize | x:Real[0,Unbounded] | #=-5 x=1 | r: x=1 <= 6"},
      {Format::Mps, kHead + "BOUNDS\n UP bnd x 3 7\nENDATA",
       "error: translation error: Invalid BOUNDS line (not 4 fields for UP): UP bnd x 3 7"},
      {Format::Mps, kHead + "BOUNDS\n BV bnd x 1 0\nENDATA",
       "error: translation error: Invalid BOUNDS line (not 3 or 4 fields for BV): BV bnd x 1 0"},
      {Format::Mps, kHead + "BOUNDS\n UP bnd x\nENDATA",
       "error: translation error: Missing value for UP bound: UP bnd x"},
      {Format::Mps, kHead + "BOUNDS\n BV bnd x 1\n FR bnd y 0\n MI bnd z 1\n UP bnd w 3\nENDATA",
       "t Minimize | w:Real[0,3] x:Binary[0,1] y:Real[Unbounded,Unbounded] "
       "z:Real[Unbounded,Unbounded] | x=1 | r: x=1 <= 0"},
      {Format::Mps,
       "NAME t\r\nROWS\r\n N obj\r\n L r\r\nCOLUMNS\r\n x obj 1 r 1\r\nRHS\r\n rhs r 4\r\n"
       "BOUNDS\r\n BV bnd x\r\nENDATA\r\n",
       "t Minimize | x:Binary[0,1] | x=1 | r: x=1 <= 4"},
      // A marker line keeps to its three fields.
      {Format::Mps,
       "NAME t\nROWS\n N obj\nCOLUMNS\n M 'MARKER' 'INTORG' x\n x obj 1\n M 'MARKER' 'INTEND'\n"
       "ENDATA",
       "t Minimize | x:Binary[0,1] | x=1 | -"},

      // Quadratic objective terms belong in QUADOBJ: a QCMATRIX block on the objective row is
      // refused rather than dropped; one on a constraint row is read.
      {Format::Mps, kHead + "QCMATRIX obj\n x x 2\nENDATA",
       "error: translation error: QCMATRIX block on the objective row 'obj': quadratic "
       "objective terms go in QUADOBJ"},
      {Format::Mps, kHead + "QCMATRIX r\n x x 2\nENDATA",
       "t Minimize | x:Real[0,Unbounded] | x=1 | r: x=1 x*x=2 <= 0"},

      // Every Bounds line sets a bound or is refused; "=<" and "=>" are no comparators.
      {Format::Lp, "Min\n x\nBounds\n x =< 3\nEnd",
       "error: translation error: Invalid bound value '< 3' in bounds line: x =< 3"},
      {Format::Lp, "Min\n y\nBounds\n y => 1\nEnd",
       "error: translation error: Invalid bound value '> 1' in bounds line: y => 1"},
      {Format::Lp, "Min\n x + y\nBounds\n x <= 2 y\nEnd",
       "error: translation error: Invalid bound value '2 y' in bounds line: x <= 2 y"},
      {Format::Lp, "Min\n x\nBounds\n x <= 3e\nEnd",
       "error: translation error: Invalid bound value '3e' in bounds line: x <= 3e"},
      {Format::Lp, "Min\n x\nBounds\n x <= 5 x >= 1\nEnd",
       "error: translation error: Invalid bound value '5 x >= 1' in bounds line: x <= 5 x >= 1"},
      {Format::Lp, "Min\n x\nBounds\n abc <= x <= 4\nEnd",
       "error: translation error: Invalid bound value 'abc' in bounds line: abc <= x <= 4"},
      {Format::Lp, "Min\n x\nBounds\n x = two\nEnd",
       "error: translation error: Invalid bound value 'two' in bounds line: x = two"},
      {Format::Lp, "Min\n x\nBounds\n x free now\nEnd",
       "error: translation error: unexpected bounds entry: x free now"},
      {Format::Lp, "Min\n x + y + z\nBounds\n x <= 3\n -inf <= y <= 4\n z free\nEnd",
       "unnamed Minimize | x:Real[0,3] y:Real[-inf,4] z:Real[Unbounded,Unbounded] | x=1 y=1 z=1 "
       "| -"},
      {Format::Lp, "Min\n x\nBounds\n -3 <= x\nEnd",
       "error: variable name '-3' invalid: must start with an alphabetic character."},

      // Constraint names keep to the characters every reader takes in a name.
      {Format::Lp, "Min\n x\nSubject To\n c-1: x >= 1\nEnd",
       "error: translation error: LP files cannot carry the constraint name 'c-1': it holds '-'"},
      {Format::Lp, "Min\n x\nSubject To\n c(1): x >= 1\n c_1: x <= 4\nEnd",
       "unnamed Minimize | x:Real[0,Unbounded] | x=1 | c(1): x=1 >= 1 ; c_1: x=1 <= 4"},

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
  expect_results(cases);
}

// A section word starts a header only where the format puts one; elsewhere its line is data,
// and a header line with fields it does not take is refused.
TEST(FaithfulRead, SectionWordsHeadOnlyWhereTheFormatPutsThem) {
  // In free-format MPS a COLUMNS line may start in column 1, with a column named as an
  // unread section: followed by fields, the word is that column, in either case.
  for (const std::string word : {"RANGES", "SOS", "OBJNAME", "INDICATORS", "GENCONS", "QMATRIX",
                                 "QSECTION", "CSECTION", "ranges", "Sos", "objname", "qsection"}) {
    SCOPED_TRACE(word);
    const Result<core::Model> five =
        MpsTranslator::translate("NAME t\nROWS\n N obj\n L c\nCOLUMNS\n x obj 1 c 1\n" + word +
                                 " obj 2 c 3\nRHS\n rhs c 3\nENDATA");
    ASSERT_TRUE(five.has_value()) << five.error().display();
    EXPECT_EQ(testing::describe(*five), "t Minimize | " + word +
                                            ":Real[0,Unbounded] x:Real[0,Unbounded] | " + word +
                                            "=2 x=1 | c: " + word + "=3 x=1 <= 3");
    const Result<core::Model> three = MpsTranslator::translate(
        "NAME t\nROWS\n N obj\nCOLUMNS\n x obj 1\n" + word + " obj 4\nENDATA");
    ASSERT_TRUE(three.has_value()) << three.error().display();
    EXPECT_EQ(
        testing::describe(*three),
        "t Minimize | " + word + ":Real[0,Unbounded] x:Real[0,Unbounded] | " + word + "=4 x=1 | -");
  }

  const Case cases[] = {
      // The word alone heads its section, which is refused only when it holds something.
      {Format::Mps, kHead + "RANGES\n rng r 2\nENDATA",
       "error: translation error: Unsupported section 'RANGES': rng r 2"},
      {Format::Mps, kHead + "ranges\nRHS\n rhs r 3\nENDATA",
       "t Minimize | x:Real[0,Unbounded] | x=1 | r: x=1 <= 3"},
      // An RHS line whose set is named RANGES.
      {Format::Mps, kHead + "RHS\nRANGES r 3\nENDATA",
       "t Minimize | x:Real[0,Unbounded] | x=1 | r: x=1 <= 3"},
      // QCMATRIX takes its row and nothing more; NAME and OBJSENSE head wherever they stand.
      {Format::Mps, kHead + "QCMATRIX r\n x x 2\nENDATA",
       "t Minimize | x:Real[0,Unbounded] | x=1 | r: x=1 x*x=2 <= 0"},
      {Format::Mps, kHead + "QCMATRIX r extra\n x x 2\nENDATA",
       "error: translation error: Invalid QCMATRIX line (not 2 fields): QCMATRIX r extra"},
      {Format::Mps, kHead + "QCMATRIX obj 2 r 3\nENDATA",
       "error: translation error: Invalid QCMATRIX line (not 2 fields): QCMATRIX obj 2 r 3"},
      {Format::Mps, kHead + "QCMATRIX\n x x 2\nENDATA",
       "error: translation error: QCMATRIX section requires constraint name"},
      {Format::Mps, kHead + "NAME obj 2 r 3\nRHS\n rhs r 3\nENDATA",
       "obj Minimize | x:Real[0,Unbounded] | x=1 | r: x=1 <= 3"},
      {Format::Mps, kHead + "OBJSENSE obj 2 r 3\nENDATA",
       "error: translation error: Unexpected sense: obj 2 r 3"},

      // LP: a header followed by a colon is a label, after blanks as without them.
      {Format::Lp, "Min\n x + y\nSubject To\n c: x >= 1\n end : y >= 2\n d: x + y <= 5\nEnd",
       "unnamed Minimize | x:Real[0,Unbounded] y:Real[0,Unbounded] | x=1 y=1 | c: x=1 >= 1 ; "
       "end: y=1 >= 2 ; d: x=1 y=1 <= 5"},
      {Format::Lp, "Min\n x + y\nSubject To\n c: x >= 1\n end: y >= 2\n d: x + y <= 5\nEnd",
       "unnamed Minimize | x:Real[0,Unbounded] y:Real[0,Unbounded] | x=1 y=1 | c: x=1 >= 1 ; "
       "end: y=1 >= 2 ; d: x=1 y=1 <= 5"},
      {Format::Lp, "Min\n x\nSubject To\n Bounds\t: x >= 1\n ST : x <= 4\nEnd",
       "unnamed Minimize | x:Real[0,Unbounded] | x=1 | Bounds: x=1 >= 1 ; ST: x=1 <= 4"},
      {Format::Lp, "Minimize\n Max : z\nEnd", "unnamed Minimize | z:Real[0,Unbounded] | z=1 | -"},
      {Format::Lp, "Minimize\n Max: z\nEnd", "unnamed Minimize | z:Real[0,Unbounded] | z=1 | -"},
      {Format::Lp, "Maximize\n End : - x\nEnd",
       "unnamed Maximize | x:Real[0,Unbounded] | x=-1 | -"},
      {Format::Lp, "Maximize\n End: - x\nEnd", "unnamed Maximize | x:Real[0,Unbounded] | x=-1 | -"},
      {Format::Lp, "Min\n x\nSubject To\n subject to : x >= 1\nEnd",
       "error: translation error: LP files cannot carry the constraint name 'subject to': it "
       "holds white space or a control character"},
      {Format::Lp, "Minimize : x\nEnd",
       "error: translation error: Unexpected content before first section: Minimize : x"},
      // Nothing but a comment follows End.
      {Format::Lp, "Min\n x + y\n end - 2\nSubject To\n c: x >= 1\nEnd",
       "error: translation error: Unexpected content after End: end - 2"},
      {Format::Lp, "Min\n x\nEnd rest",
       "error: translation error: Unexpected content after End: End rest"},
      {Format::Lp, "Min\n x\nEnd \\ rest\nSubject To\n c: x >= 1",
       "unnamed Minimize | x:Real[0,Unbounded] | x=1 | -"},
      // Without End, a constraint still waiting for its comparator is rest, as other content
      // is; a file whose last line is a header is cut short too.
      {Format::Lp, "Min\n x\nSubject To\n c: x +",
       "error: translation error: unexpected rest in LP file:  c: x +"},
      {Format::Lp, "Min\n x\nSubject To\n c: x >= 1\n d: x +",
       "error: translation error: unexpected rest in LP file: \n c: x >= 1\n d: x +"},
      {Format::Lp, "Min\n x\nSubject To\n c: x >= 1\nBounds",
       "error: translation error: LP text ends before End"},
      // The one-line forms of a header and its first line.
      {Format::Lp, "Minimize obj: x + y\nSubject To c1: x >= 1\nEnd",
       "unnamed Minimize | x:Real[0,Unbounded] y:Real[0,Unbounded] | x=1 y=1 | c1: x=1 >= 1"},
  };
  expect_results(cases);
}

// An LP text cut short at a line boundary, or inside a comment, reads as no smaller model:
// one that holds a header and runs out before End is refused, as MPS text is before ENDATA.
TEST(FaithfulRead, AnLpTextCutShortIsRefused) {
  const std::string whole =
      "Maximize\n obj: 3 x + 2 y\nSubject To\n c1: x + y <= 4\nBounds\n x <= 1\nBinaries\n y\n"
      "End\n";
  const char* const kWhole =
      "unnamed Maximize | x:Real[0,1] y:Binary[0,1] | x=3 y=2 | c1: x=1 y=1 <= 4";
  const char* const kCut = "error: translation error: LP text ends before End";
  std::vector<Case> cases = {
      {Format::Lp, whole, kWhole},
      {Format::Lp, whole + "anything [ at all\nMinimize\n", kWhole},
      // A text with no header at all is the empty model.
      {Format::Lp, "", "unnamed Minimize | - | - | -"},
      {Format::Lp, " \n\t\r\n\\ a comment\n\\ Problem name: p\n", "p Minimize | - | - | -"},
      {Format::Lp, "Minimize", kCut},
      {Format::Lp, "Minimize\n obj: x\nSubject To \\ the rows\n", kCut},
  };
  // Cut after each header, and inside a comment right after one.
  for (const std::string header : {"Subject To\n", "Bounds\n", "Binaries\n"}) {
    const std::string head = whole.substr(0, whole.find(header) + header.size());
    cases.push_back({Format::Lp, head, kCut});
    cases.push_back({Format::Lp, head.substr(0, head.size() - 1), kCut});
    cases.push_back({Format::Lp, head + " \\ cut in a comm", kCut});
  }
  expect_results(cases);
}

// Every cut of a file, at each of its bytes, is refused or reads as the whole file, and a
// refusal stays short. Before the first header an LP text holds only comments, and reads as
// the empty model.
TEST(FaithfulRead, EveryCutOfAFileIsRefusedOrReadsAsTheWhole) {
  for (const char* const name : {"demo.lp", "sections.lp", "demo.mps", "quadratic.mps"}) {
    const std::string text = testing::fixture(name);
    const bool lp = std::string_view(name).ends_with(".lp");
    const auto read = [&](std::string_view t) {
      return lp ? LpTranslator::translate(t) : MpsTranslator::translate(t);
    };
    Result<core::Model> whole = read(text);
    ASSERT_TRUE(whole) << name;
    std::size_t first_header = 0;
    while (lp && (text[first_header] == '\\' || text[first_header] == '\n')) {
      first_header = text.find('\n', first_header) + 1;
    }
    for (std::size_t cut = first_header + 1; cut < text.size(); ++cut) {
      SCOPED_TRACE(text.substr(0, cut));
      Result<core::Model> m = read(std::string_view(text).substr(0, cut));
      if (m) {
        EXPECT_EQ(testing::describe(*m), testing::describe(*whole));
      } else {
        EXPECT_LT(m.error().display().size(), 600U);
      }
    }
  }
}

// The first field of the line after `header` in `text`, or its second for BOUNDS lines
// (after the bound type).
std::string set_field(const std::string& text, const std::string& header) {
  const std::size_t at = text.find("\n" + header + "\n");
  if (at == std::string::npos) return "<missing>";
  std::istringstream line(text.substr(at + header.size() + 2, text.find('\n', at + 1)));
  std::string field;
  line >> field;
  if (header == "BOUNDS") line >> field;
  return field;
}

// Other readers take an RHS or BOUNDS line whose first field names a row or a column for a
// line without a set name, and then read every value of the set as another one: the writer
// names its sets apart from the model's names, and reads back as the model written.
TEST(FaithfulWrite, MpsSetNamesAreNoRowOrColumnName) {
  struct Case {
    std::vector<std::string> rows;
    std::vector<std::string> columns;
    const char* rhs_set;
    const char* bounds_set;
  };
  const Case cases[] = {
      {{"c"}, {"x"}, "RHS1", "BND1"},
      {{"RHS1"}, {"x"}, "RHS2", "BND1"},
      {{"RHS1", "RHS2"}, {"RHS3", "x"}, "RHS4", "BND1"},
      {{"RHS3"}, {"RHS1", "RHS2"}, "RHS4", "BND1"},
      {{"c"}, {"BND1"}, "RHS1", "BND2"},
      {{"BND1"}, {"RHS1", "BND2"}, "RHS2", "BND3"},
      {{"RHS01", "RHS1x"}, {"BND0", "xBND1"}, "RHS1", "BND1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rhs_set + std::string(" ") + c.bounds_set);
    core::Model m = core::Model::create("m");
    testing::Terms lhs;
    for (const std::string& v : c.columns) {
      testing::var(m, v, core::Vtype::Integer,
                   core::LazyBounds{core::Bound::bounded(-3), core::Bound::bounded(5)});
      lhs[v] = 1;
    }
    m.objective = testing::expr(m.env(), {{c.columns[0], 1}, {"", 2}});
    for (const std::string& r : c.rows) {
      testing::add(m, testing::constraint(m.env(), lhs, types::Comparator::Le, 3, r));
    }
    Result<std::string> text = MpsTranslator::build_string(m);
    ASSERT_TRUE(text.has_value()) << text.error().display();
    EXPECT_EQ(set_field(*text, "RHS"), c.rhs_set) << *text;
    EXPECT_EQ(set_field(*text, "BOUNDS"), c.bounds_set) << *text;
    Result<core::Model> back = MpsTranslator::translate(*text);
    ASSERT_TRUE(back.has_value()) << back.error().display();
    EXPECT_TRUE(back->equal_contents(m)) << *text;
  }
}

// Substituting a number for a variable leaves a constant on the left side of a constraint,
// which readers of other tools drop: both writers write it on the right side, and the texts
// read back as the model written. Without a constant the text is the one written before.
TEST(FaithfulWrite, LeftSideConstantWrittenOnTheRightSide) {
  struct Case {
    testing::Terms lhs;  // over x and y; x is then substituted by `x`
    types::Comparator comparator;
    double rhs;
    double x;
    const char* lp_line;
    const char* mps_rhs_line;
    const char* read_back;  // `testing::describe` of the model both texts read back as
  };
  using types::Comparator;
  const Case cases[] = {
      {{{"x", 1}, {"y", 1}},
       Comparator::Le,
       1,
       1,
       " c: 1 y <= 0",
       "    RHS1      c  0.0",
       "m Minimize | y:Real[Unbounded,Unbounded] | #=1 y=1 | c: y=1 <= 0"},
      {{{"x", 1}, {"y", 1}},
       Comparator::Ge,
       -2,
       3,
       " c: 1 y >= -5",
       "    RHS1      c  -5.0",
       "m Minimize | y:Real[Unbounded,Unbounded] | #=3 y=1 | c: y=1 >= -5"},
      {{{"x", 2}, {"y", -1}},
       Comparator::Eq,
       4,
       -1.5,
       " c: - 1 y = 7",
       "    RHS1      c  7.0",
       "m Minimize | y:Real[Unbounded,Unbounded] | #=-1.5 y=1 | c: y=-1 == 7"},
      {{{"x*y", 2}, {"y", 1}},
       Comparator::Le,
       4,
       0.5,
       " c: 2 y <= 4",
       "    RHS1      c  4.0",
       "m Minimize | y:Real[Unbounded,Unbounded] | #=0.5 y=1 | c: y=2 <= 4"},
      // The whole left side a constant: a row without terms.
      {{{"x", 2}},
       Comparator::Le,
       5,
       2,
       " c:  <= 1",
       "    RHS1      c  1.0",
       "m Minimize | y:Real[Unbounded,Unbounded] | #=2 y=1 | c:  <= 1"},
      {{{"x", 1}},
       Comparator::Ge,
       0,
       -4,
       " c:  >= 4",
       "    RHS1      c  4.0",
       "m Minimize | y:Real[Unbounded,Unbounded] | #=-4 y=1 | c:  >= 4"},
      // 0.3 - 0.1 is no double: the nearest one, as the core's own constraints take it.
      {{{"x", 1}, {"y", 1}},
       Comparator::Le,
       0.3,
       0.1,
       " c: 1 y <= 0.19999999999999998",
       "    RHS1      c  0.19999999999999998",
       "m Minimize | y:Real[Unbounded,Unbounded] | #=0.1 y=1 | c: y=1 <= 0.19999999999999998"},
      // No constant left: the right side as it stands.
      {{{"x", 1}, {"y", 1}},
       Comparator::Le,
       1,
       0,
       " c: 1 y <= 1",
       "    RHS1      c  1.0",
       "m Minimize | y:Real[Unbounded,Unbounded] | y=1 | c: y=1 <= 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lp_line);
    core::Model m = core::Model::create("m");
    const core::LazyBounds free{core::Bound::unbounded(), core::Bound::unbounded()};
    const core::VarRef x = testing::var(m, "x", core::Vtype::Real, free);
    testing::var(m, "y", core::Vtype::Real, free);
    m.objective = testing::expr(m.env(), {{"x", 1}, {"y", 1}});
    testing::add(m, testing::constraint(m.env(), c.lhs, c.comparator, c.rhs, "c"));
    core::Expression number(m.env());
    number.set_offset(c.x);
    ASSERT_TRUE(m.substitute(x, number));
    const Result<std::string> lp = LpTranslator::build_string(m);
    const Result<std::string> mps = MpsTranslator::build_string(m);
    ASSERT_TRUE(lp.has_value() && mps.has_value());
    EXPECT_NE(lp->find(std::string("\nSubject To\n") + c.lp_line + "\nBounds\n"), std::string::npos)
        << *lp;
    EXPECT_NE(mps->find(std::string("RHS\n") + c.mps_rhs_line + "\n"), std::string::npos) << *mps;
    const core::Model moved = testing::constants_moved_right(m);
    for (const Result<core::Model>& back :
         {LpTranslator::translate(*lp), MpsTranslator::translate(*mps)}) {
      ASSERT_TRUE(back.has_value()) << back.error().display();
      EXPECT_EQ(testing::describe(*back), c.read_back);
      EXPECT_TRUE(back->equal_contents(moved));
    }
    // A constraint the core made from the same left side reads the same, byte for byte.
    EXPECT_EQ(LpTranslator::build_string(moved).value_or("refused"), *lp);
    EXPECT_EQ(MpsTranslator::build_string(moved).value_or("refused"), *mps);
  }
}

// Past the largest double rhs - c is an infinity: written so, as the core's own constraint
// holds it, and read back as that constraint.
TEST(FaithfulWrite, LeftSideConstantPastTheLargestDouble) {
  for (const double sign : {1.0, -1.0}) {
    core::Model m = core::Model::create("m");
    const core::VarRef x = testing::var(m, "x", core::Vtype::Real);
    testing::var(m, "y", core::Vtype::Real);
    testing::add(m, testing::constraint(m.env(), {{"x", 1}, {"y", 1}}, types::Comparator::Le,
                                        sign * 1.5e308, "c"));
    core::Expression number(m.env());
    number.set_offset(-sign * 1.5e308);
    ASSERT_TRUE(m.substitute(x, number));
    const std::string inf = sign > 0 ? "inf" : "-inf";
    const Result<std::string> lp = LpTranslator::build_string(m);
    const Result<std::string> mps = MpsTranslator::build_string(m);
    ASSERT_TRUE(lp.has_value() && mps.has_value());
    EXPECT_NE(lp->find("\n c: 1 y <= " + inf + "\n"), std::string::npos) << *lp;
    EXPECT_NE(mps->find("\n    RHS1      c  " + inf + "\n"), std::string::npos) << *mps;
    const core::Model moved = testing::constants_moved_right(m);
    for (const Result<core::Model>& back :
         {LpTranslator::translate(*lp), MpsTranslator::translate(*mps)}) {
      ASSERT_TRUE(back.has_value()) << back.error().display();
      EXPECT_TRUE(back->equal_contents(moved)) << testing::describe(*back);
    }
  }
}

// The right side of a constant that is not finite would mean another model: refused.
TEST(FaithfulWrite, LeftSideConstantNotFiniteIsRefused) {
  for (const double constant :
       {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN()}) {
    core::Model m = core::Model::create("m");
    const core::VarRef x = testing::var(m, "x", core::Vtype::Real);
    testing::var(m, "y", core::Vtype::Real);
    testing::add(m,
                 testing::constraint(m.env(), {{"x", 1}, {"y", 1}}, types::Comparator::Le, 1, "c"));
    core::Expression number(m.env());
    number.set_offset(constant);
    ASSERT_TRUE(m.substitute(x, number));
    const std::string text = types::number_text(constant);
    const Result<std::string> lp = LpTranslator::build_string(m);
    const Result<std::string> mps = MpsTranslator::build_string(m);
    ASSERT_FALSE(lp.has_value() || mps.has_value()) << text;
    EXPECT_EQ(lp.error().display(), "translation error: LP files cannot contain the constant " +
                                        text.substr(0, text.find('.')));
    EXPECT_EQ(mps.error().display(), "translation error: MPS files cannot contain the constant " +
                                         text.substr(0, text.find('.')));
  }
}

}  // namespace
}  // namespace zelkmodel::translate
