// Reading free-format MPS text into models, on in-memory texts written "line / line".
#include "zelkmodel/translate/mps_reader.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "test_support.hpp"
#include "zelkmodel/translate/mps_translator.hpp"

namespace zelkmodel::translate {
namespace {

using testing::describe;
using Case = testing::ReadCase;

void check(std::span<const Case> cases) { testing::check_reads<MpsTranslator>(cases); }

TEST(MpsReader, Sections) {
  const Case cases[] = {
      {"NAME demo / ROWS / N obj / COLUMNS / x obj 1 / ENDATA",
       "demo Minimize | x:Real[0,Unbounded] | x=1 | -"},
      {"NAME demo / OBJSENSE MAX / MAXIMIZE / ROWS / N obj / COLUMNS / x obj 1 / ENDATA",
       "demo Maximize | x:Real[0,Unbounded] | x=1 | -"},
      {"OBJSENSE max / max / ROWS / N obj / COLUMNS / x obj 1 / ENDATA",
       "unnamed Maximize | x:Real[0,Unbounded] | x=1 | -"},
      {"ROWS / N obj / COLUMNS / x obj 1 / RHS / rhs obj 5 / ENDATA",
       "unnamed Minimize | x:Real[0,Unbounded] | #=-5 x=1 | -"},
      // A fifth field makes a second pair; a four-field line is refused.
      {"ROWS / N o / L c / COLUMNS / y o 2 c 3 / ENDATA",
       "unnamed Minimize | y:Real[0,Unbounded] | y=2 | c: y=3 <= 0"},
      {"ROWS / N o / L c / COLUMNS / x o 1 c / ENDATA",
       "error: translation error: Invalid COLUMNS line (not 3 or 5 fields): x o 1 c"},
      {"ROWS / N o / COLUMNS / x o 1 / x o 4 / BOUND / UP b x 2 / BOUNDS / LO b x 1 / ENDATA",
       "unnamed Minimize | x:Real[1,2] | x=4 | -"},
      {"* comment / NAME / ROWS / N o / COLUMNS / x o 1 / ENDATA / this is never read [",
       "unnamed Minimize | x:Real[0,Unbounded] | x=1 | -"},
      // Headers after ENDATA still switch sections; a data line under ENDATA ends the text.
      {"ROWS / N o / COLUMNS / x o 1 / ENDATA / ROWS / L c / ENDATA / x",
       "unnamed Minimize | x:Real[0,Unbounded] | x=1 | c:  <= 0"},
      // A second N row is a free row, dropped with its entries.
      {"ROWS / N o / N p / COLUMNS / x o 1 / x p 3 / RHS / r p 2 / ENDATA",
       "unnamed Minimize | x:Real[0,Unbounded] | x=1 | -"},
  };
  check(cases);
}

// A section header is recognised by the line's first field only, and the first N row is
// the objective; constraints keep the ROWS order.
TEST(MpsReader, HeadersRowsAndOrder) {
  const Case cases[] = {
      {"ROWS / N o / COLUMNS / name1 o 1 / NAMEX o 2 / ENDATA",
       "unnamed Minimize | NAMEX:Real[0,Unbounded] name1:Real[0,Unbounded] | NAMEX=2 name1=1 | -"},
      {"ROWS / N first / N second / COLUMNS / x first 1 second 2 / RHS / r second 7 first 3 / "
       "ENDATA",
       "unnamed Minimize | x:Real[0,Unbounded] | #=-3 x=1 | -"},
      {"ROWS / N o / L zeta / G alpha / E mid / COLUMNS / x zeta 1 alpha 2 / x mid 3 / ENDATA",
       "unnamed Minimize | x:Real[0,Unbounded] | - | zeta: x=1 <= 0 ; alpha: x=2 >= 0 ; mid: x=3 "
       "== 0"},
      {"rows / n o / l c / columns / x c 1 / endata",
       "unnamed Minimize | x:Real[0,Unbounded] | - | c: x=1 <= 0"},
  };
  check(cases);
}

// A row declared twice would replace the first, losing it: refused by name, the objective's
// name too. Names differ in case.
TEST(MpsReader, RowNamesAreDeclaredOnce) {
  const Case cases[] = {
      {"ROWS / N obj / G c / L c / COLUMNS / x obj 1 c 1 / RHS / rhs c 3 / ENDATA",
       "error: translation error: Duplicate row name 'c'"},
      {"ROWS / N c / G c / COLUMNS / x c 1 / ENDATA",
       "error: translation error: Duplicate row name 'c'"},
      {"ROWS / N o / N o / COLUMNS / x o 1 / ENDATA",
       "error: translation error: Duplicate row name 'o'"},
      {"ROWS / N obj / G c / L C / N Obj / COLUMNS / x obj 1 c 1 / x C 1 Obj 5 / RHS / "
       "rhs c 2 C 3 / ENDATA",
       "unnamed Minimize | x:Real[0,Unbounded] | x=1 | c: x=1 >= 2 ; C: x=1 <= 3"},
  };
  check(cases);
}

TEST(MpsReader, IntegersAndBounds) {
  const Case cases[] = {
      {"ROWS / N o / COLUMNS / M 'MARKER' 'INTORG' / x o 1 / M 'MARKER' 'INTEND' / y o 1 / "
       "ENDATA",
       "unnamed Minimize | x:Binary[0,1] y:Real[0,Unbounded] | x=1 y=1 | -"},
      {"ROWS / N o / COLUMNS / MARKER 'MARKER' 'INTORG' / x o 1 / BOUNDS / UP b x 10 / ENDATA",
       "unnamed Minimize | x:Integer[0,10] | x=1 | -"},
      {"ROWS / N o / COLUMNS / a o 1 / b o 1 / c o 1 / d o 1 / e o 1 / f o 1 / g o 1 / BOUNDS / "
       "fx B a 3 / FR B b / MI B c / PL B c / LI B d -4 / UI B e 6 / BV B f / MI B g / UP B g 0.5 "
       "/ ENDATA",
       "unnamed Minimize | a:Real[3,3] b:Real[Unbounded,Unbounded] c:Real[Unbounded,Unbounded] "
       "d:Integer[-4,Unbounded] e:Integer[0,6] f:Binary[0,1] g:Real[Unbounded,0.5] | a=1 b=1 c=1 "
       "d=1 e=1 f=1 g=1 | -"},
      // An integer column of a marker block bounded to [0, 1] is binary; LI and UI lines
      // declare an integer, which bounds [0, 1] leave one.
      {"ROWS / N o / COLUMNS / M 'MARKER' 'INTORG' / x o 1 / M 'MARKER' 'INTEND' / BOUNDS / "
       "UP b x 1 / ENDATA",
       "unnamed Minimize | x:Binary[0,1] | x=1 | -"},
      {"ROWS / N o / COLUMNS / x o 1 / BOUNDS / LI b x 0 / UI b x 1 / ENDATA",
       "unnamed Minimize | x:Integer[0,1] | x=1 | -"},
  };
  check(cases);
}

TEST(MpsReader, Quadratic) {
  const Case cases[] = {
      {"ROWS / N o / L c / COLUMNS / x o 0 c 0 / y o 0 / QUADOBJ / x x 2 / x y 3 / QCMATRIX c / "
       "x y 1.5 / y x 1.5 / ENDATA",
       "unnamed Minimize | x:Real[0,Unbounded] y:Real[0,Unbounded] | x*x=1 x*y=3 | c: x*y=3 <= 0"},
      // A binary variable times itself is itself.
      {"ROWS / N o / COLUMNS / b o 1 / BOUNDS / BV B b / QUADOBJ / b b 4 / ENDATA",
       "unnamed Minimize | b:Binary[0,1] | b=3 | -"},
      // A block of a free N row is dropped with the row; one of the objective row is refused.
      {"ROWS / N o / N p / COLUMNS / x o 1 / QCMATRIX p / x x 5 / ENDATA",
       "unnamed Minimize | x:Real[0,Unbounded] | x=1 | -"},
      {"ROWS / N o / COLUMNS / x o 1 / QCMATRIX o / x x 5 / ENDATA",
       "error: translation error: QCMATRIX block on the objective row 'o': quadratic objective "
       "terms go in QUADOBJ"},
  };
  check(cases);
}

TEST(MpsReader, Failures) {
  const Case cases[] = {
      {"x o 1", "error: translation error: Unexpected content before first section: x o 1"},
      {"OBJSENSE / UP", "error: translation error: Unexpected sense: UP"},
      {"ROWS / N", "error: translation error: Invalid ROWS line: N"},
      {"ROWS / X c", "error: translation error: Invalid row type 'X'"},
      {"ROWS / \u00e9 c", "error: translation error: Invalid row type '\u00e9'"},
      {"ROWS / N o / COLUMNS / x o", "error: translation error: Invalid COLUMNS line: x o"},
      {"ROWS / N o / COLUMNS / x o one", "error: translation error: Invalid coefficient: one"},
      {"ROWS / N o / RHS / r o", "error: translation error: Invalid RHS line: r o"},
      {"ROWS / N o / RHS / RANGES /  r c 1",
       "error: translation error: Unsupported section 'RANGES': r c 1"},
      {"ROWS / N o / RHS / r o x", "error: translation error: Invalid RHS value: x"},
      {"ROWS / N o / BOUNDS / UP b", "error: translation error: Invalid BOUNDS line: UP b"},
      {"ROWS / N o / BOUNDS / Up b x",
       "error: translation error: Missing value for UP bound: Up b x"},
      {"ROWS / N o / BOUNDS / SC b x 1", "error: translation error: Invalid bound type: SC"},
      {"ROWS / N o / BOUNDS / LO b x y", "error: translation error: Invalid bound value: y"},
      {"ROWS / N o / QUADOBJ / x y",
       "error: translation error: Invalid quadratic line (expected 3 "
       "parts): x y"},
      {"ROWS / N o / QUADOBJ / x y z",
       "error: translation error: Invalid quadratic coefficient: z"},
      {"QCMATRIX", "error: translation error: QCMATRIX section requires constraint name"},
      {"ROWS / L c / COLUMNS / x c 1 / ENDATA",
       "error: translation error: No objective row found in MPS file"},
      {"ROWS / N o / COLUMNS / x o 1 / BOUNDS / BV b x / UP b x 2 / ENDATA",
       "error: translation error: Invalid upper bound for binary variable 'x'. Is 2, expected 1"},
      {"ROWS / N o / COLUMNS / x o 1 / BOUNDS / BV b x / LO b x 0.5 / ENDATA",
       "error: translation error: Invalid lower bound for binary variable 'x'. Is 0.5, expected 0"},
      {"ROWS / N o / COLUMNS / y o 1 / BOUNDS / LI b y 0.5 / ENDATA",
       "error: translation error: Invalid bound for integer variable 'y'. Is 0.5, expected "
       "integer"},
      {"ROWS / N o / COLUMNS / y o 1 / BOUNDS / LI b y -0.5 / ENDATA",
       "error: translation error: Invalid bound for integer variable 'y'. Is -0.5, expected "
       "integer"},
      {"ROWS / N o / COLUMNS / x o 1 / QUADOBJ / x q 1 / ENDATA",
       "error: variable does not exist: q"},
      {"ROWS / N o / COLUMNS / 1x o 1 / ENDATA",
       "error: variable name '1x' invalid: must start with an alphabetic character."},
      {"ROWS / N o / L 1c / COLUMNS / x o 1 / ENDATA",
       "error: constraint name invalid: constraint names must start with an alphabetical "
       "character, is 1"},
  };
  check(cases);
}

// A (column, row) pair given again takes the last value, also when other columns came in
// between; checked against a map of the last values on random texts.
TEST(MpsReader, RepeatedPairsTakeTheLastValue) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> pick(0, 3);
  std::uniform_int_distribution<int> value(-9, 9);
  for (int round = 0; round < 200; ++round) {
    std::string text = "ROWS\n N o\n L r0\n L r1\n L r2\nCOLUMNS\n";
    std::map<std::pair<int, int>, int> last;  // (column, row) -> value; row 3 is o
    for (int line = 0; line < 30; ++line) {
      const int column = pick(rng);
      const int row = pick(rng);
      const int v = value(rng);
      const std::string row_name = row == 3 ? "o" : "r" + std::to_string(row);
      text += " x" + std::to_string(column) + " " + row_name + " " + std::to_string(v) + "\n";
      last[{column, row}] = v;
    }
    SCOPED_TRACE(text);
    Result<core::Model> m = MpsTranslator::translate(text + "ENDATA");
    ASSERT_TRUE(m.has_value()) << m.error().display();
    std::vector<testing::Terms> expected(4);
    for (const auto& [key, v] : last) {
      if (v != 0) expected[key.second]["x" + std::to_string(key.first)] = v;
    }
    EXPECT_EQ(testing::terms(m->objective), expected[3]);
    int row = 0;
    for (const auto& [name, c] : m->constraints) EXPECT_EQ(testing::terms(c.lhs), expected[row++]);
  }
}

// Small files of the constructs that MPS writers of other tools produce, and of texts that
// once read as another model: each reads as the model it holds or is refused.
TEST(MpsReader, FilesReadAsTheModelTheyHold) {
  constexpr const char* kHead = "NAME t / ROWS /  N obj /  L c / COLUMNS /  x obj 1 c 1 / ";
  const auto file = [&](std::string rest) { return std::string(kHead) + rest; };
  const std::string texts[] = {
      // Only a line starting with "*" is a comment; an indented field may start with one.
      file("RHS /  *RHS* c 3 / * a comment / ENDATA"),
      // An objective constant: the objective row's right-hand side, negated.
      file("RHS /  rhs c 3 obj 5 / ENDATA"),
      // A negative upper bound alone frees the lower bound; given after MI or LO it does not
      // change it.
      file("BOUNDS /  UP b x -5 / ENDATA"),
      file("BOUNDS /  MI b x /  UP b x 4 / ENDATA"),
      file("BOUNDS /  LO b x -8 /  UP b x -5 / ENDATA"),
      file("BOUNDS /  UP b x 4 / ENDATA"),
      // An empty RANGES section holds nothing; one that holds ranges is refused. A section
      // word followed by fields starts a data line, here a COLUMNS line of two fields.
      file("RHS /  rhs c 3 / RANGES / ENDATA"),
      file("RHS /  rhs c 3 / RANGES /  rng c 2 / ENDATA"),
      file("QSECTION obj /  x x 1 / ENDATA"),
      file("QMATRIX /  x x 1 / ENDATA"),
      file("SOS /  S1 SOS s1 / ENDATA"),
      // Integer markers: without bounds the column is binary, with bounds an integer.
      "NAME t / ROWS /  N obj / COLUMNS /  M1 'MARKER' 'INTORG' /  x obj 1 /  y obj 1 / "
      " M2 'MARKER' 'INTEND' / BOUNDS /  UP b y 10 / ENDATA",
      "NAME t / ROWS /  N obj / COLUMNS /  M1 'MARKER' 'SOSORG' /  x obj 1 / ENDATA",
      // A second N row is a free row: it constrains nothing and is dropped.
      "NAME t / ROWS /  N obj /  N spare /  G c / COLUMNS /  x obj 1 spare 4 /  x c 1 / RHS / "
      " rhs c 2 spare 9 / ENDATA",
      // An indented line is data, whatever its first word.
      "NAME t / ROWS /  N obj / COLUMNS /  OBJSENSE obj 1 /  name1 obj 2 /  RHS obj 3 / ENDATA",
      // Names the writer could not write back are refused.
      "NAME t / ROWS /  N obj /  L MARKER / COLUMNS /  x obj 1 / ENDATA",
      "NAME a\x01b / ROWS /  N obj / COLUMNS /  x obj 1 / ENDATA",
  };
  const char* results[] = {
      "t Minimize | x:Real[0,Unbounded] | x=1 | c: x=1 <= 3",
      "t Minimize | x:Real[0,Unbounded] | #=-5 x=1 | c: x=1 <= 3",
      "t Minimize | x:Real[Unbounded,-5] | x=1 | c: x=1 <= 0",
      "t Minimize | x:Real[Unbounded,4] | x=1 | c: x=1 <= 0",
      "t Minimize | x:Real[-8,-5] | x=1 | c: x=1 <= 0",
      "t Minimize | x:Real[0,4] | x=1 | c: x=1 <= 0",
      "t Minimize | x:Real[0,Unbounded] | x=1 | c: x=1 <= 3",
      "error: translation error: Unsupported section 'RANGES': rng c 2",
      "error: translation error: Invalid COLUMNS line: QSECTION obj",
      "error: translation error: Unsupported section 'QMATRIX': x x 1",
      "error: translation error: Unsupported section 'SOS': S1 SOS s1",
      "t Minimize | x:Binary[0,1] y:Integer[0,10] | x=1 y=1 | -",
      "error: translation error: Unsupported MARKER line: M1 'MARKER' 'SOSORG'",
      "t Minimize | x:Real[0,Unbounded] | x=1 | c: x=1 >= 2",
      "t Minimize | OBJSENSE:Real[0,Unbounded] RHS:Real[0,Unbounded] name1:Real[0,Unbounded] | "
      "OBJSENSE=1 RHS=3 name1=2 | -",
      "error: translation error: MPS files cannot carry the constraint name 'MARKER': it is "
      "MARKER, the word of marker lines",
      "error: translation error: MPS files cannot carry the model name 'a\\u{1b}': it holds white "
      "space or a control character",
  };
  static_assert(std::size(texts) == std::size(results));
  std::vector<Case> cases;
  for (std::size_t k = 0; k < std::size(texts); ++k)
    cases.push_back({texts[k].c_str(), results[k]});
  check(cases);
}

TEST(MpsReader, ParsedContent) {
  Result<ParsedMps> p = mps::reader::parse(testing::fixture("quadratic.mps"));
  ASSERT_TRUE(p.has_value()) << p.error().display();
  EXPECT_EQ(p->name, "quad_demo");
  EXPECT_EQ(p->sense, types::Sense::Maximize);
  EXPECT_EQ(p->objective_row, "cost");
  EXPECT_EQ(p->objective_rhs, -2.5);
  ASSERT_EQ(p->constraint_rows.size(), 3u);
  EXPECT_EQ(p->constraint_rows[0].name, "lim");
  EXPECT_EQ(p->constraint_rows[0].rhs, 4.0);
  EXPECT_EQ(p->constraint_rows[0].quadratic.size(), 3u);
  EXPECT_EQ(p->constraint_rows[2].type, 'E');
  EXPECT_EQ(p->quadratic_objective[0].value, 1.0);  // the diagonal halved
}

TEST(MpsReader, Example) {
  Result<core::Model> m = MpsTranslator::translate(testing::fixture("quadratic.mps"));
  ASSERT_TRUE(m.has_value()) << m.error().display();
  EXPECT_EQ(describe(*m),
            "quad_demo Maximize | b:Binary[0,1] f:Real[2,2] n:Integer[0,7] "
            "w:Real[Unbounded,Unbounded] x:Real[0,Unbounded] "
            "y:Real[Unbounded,Unbounded] z:Real[-1,3] | #=2.5 n=-1 w=0.25 x=1.5 x*x=1 x*y=3 | lim: "
            "x=1 x*y=3 y=1 y*y=4 <= 4 ; low: x=2 >= 1 ; bal: n=1 z=-1 == 0");
}

}  // namespace
}  // namespace zelkmodel::translate
