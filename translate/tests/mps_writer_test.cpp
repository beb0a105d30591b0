// Writing models as MPS text.
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>

#include "test_support.hpp"
#include "zelkmodel/translate/mps_translator.hpp"

namespace zelkmodel::translate {
namespace {

using core::Bound;
using core::LazyBounds;
using core::Model;
using core::Vtype;
using testing::constraint;
using testing::expr;
using types::Comparator;

// The model whose text is the fixture demo.mps.
Model demo_model() {
  // x gets no explicit bounds, y is limited to 0 through 10, and z has no lower bound, so the
  // model mixes three variable types and three kinds of bounds.
  Model m = Model::create("demo");
  testing::var(m, "x", Vtype::Binary);
  testing::var(m, "y", Vtype::Integer, LazyBounds{Bound::bounded(0), Bound::bounded(10)});
  testing::var(m, "z", Vtype::Real, LazyBounds{Bound::unbounded(), Bound::bounded(4)});
  // The product key gives a quadratic term and the empty key the constant, so this one objective
  // reaches the linear, quadratic and right-hand-side output.
  m.objective = expr(m.env(), {{"x", 2}, {"y", 3}, {"x*y", 1}, {"", 5}});
  testing::add(m, constraint(m.env(), {{"x", 1}, {"y", 1}, {"z", 1}}, Comparator::Le, 7, "c1"));
  testing::add(m, constraint(m.env(), {{"y", 1}, {"z", -1}}, Comparator::Ge, 1, "c2"));
  return m;
}

std::string written(const Model& m) {
  // A failure is folded into the returned string behind "error: ", so one string comparison covers
  // both written texts and refusals.
  Result<std::string> text = MpsTranslator::build_string(m);
  return text ? *text : "error: " + text.error().display();
}

// The section between `from` (included) and `to` (excluded).
std::string section(const std::string& text, const std::string& from, const std::string& to) {
  const std::size_t a = text.find(from);
  // The search for the end starts at a, so an earlier occurrence of the end word does not count.
  // When the start is missing, a is npos and this search finds nothing either, giving "<missing>".
  const std::size_t b = text.find(to, a);
  return a == std::string::npos || b == std::string::npos ? "<missing>" : text.substr(a, b - a);
}

TEST(MpsWriter, WorkedExample) { EXPECT_EQ(written(demo_model()), testing::fixture("demo.mps")); }

TEST(MpsWriter, EmptyModel) {
  // With nothing in the model the section headers are still written, and RHS stays empty because a
  // zero constant gets no line.
  EXPECT_EQ(written(Model::create()),
            "NAME          unnamed\nOBJSENSE\n MIN\nROWS\n N  OBJ\nCOLUMNS\nRHS\nBOUNDS\nENDATA");
  Model max = Model::create("m", types::Sense::Maximize);
  // The constant moves to the right-hand side of the objective row with its sign turned: an offset
  // of 2.5 is written as -2.5, and the reader negates it again.
  max.objective.set_offset(2.5);
  EXPECT_EQ(written(max),
            "NAME          m\nOBJSENSE\n MAX\nROWS\n N  OBJ\nCOLUMNS\nRHS\n"
            "    RHS1      OBJ  -2.5\nBOUNDS\nENDATA");
}

TEST(MpsWriter, FormatValue) {
  struct Case {
    double value;
    const char* text;
  };
  // Whole numbers keep a decimal part, and very small or large values are spelled out in digits
  // without an exponent. Negative zero keeps its sign, which only a comparison of texts can show,
  // since -0.0 == 0.0 as numbers.
  const Case cases[] = {
      {3, "3.0"},
      {-2, "-2.0"},
      {0, "0.0"},
      {-0.0, "-0.0"},
      {0.5, "0.5"},
      {0.1, "0.1"},
      {1e-7, "0.0000001"},
      {1e-17, "0.00000000000000001"},
      {1e21, "1000000000000000000000.0"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(mps::format_value(c.value), c.text);
  }
}

TEST(MpsWriter, BoundLines) {
  Model m = Model::create();
  // The default bounds of a real are those the reader assumes for a column without bound lines, so
  // r0 must not appear in the expected section.
  testing::var(m, "r0", Vtype::Real);
  testing::var(m, "r1", Vtype::Real, LazyBounds{Bound::bounded(2), Bound::bounded(2)});
  testing::var(m, "r2", Vtype::Real, LazyBounds{Bound::bounded(-1), Bound::unbounded()});
  testing::var(m, "r3", Vtype::Real, LazyBounds{Bound::unbounded(), Bound::unbounded()});
  // Equal bounds on an integer become one FX line, whereas the real r1 with equal bounds gets an
  // LO and UP pair.
  testing::var(m, "i0", Vtype::Integer, LazyBounds{Bound::bounded(3), Bound::bounded(3)});
  // MI has to accompany UI here: the reader keeps a lower bound of 0 for a column that has only a
  // positive UI line, so i1 would come back as [0,5].
  testing::var(m, "i1", Vtype::Integer, LazyBounds{Bound::unbounded(), Bound::bounded(5)});
  testing::var(m, "i2", Vtype::Integer, LazyBounds{Bound::unbounded(), Bound::unbounded()});
  // The LI line with 0 matters although 0 is the default lower bound: the reader turns an integer
  // column of a marker block without any bound line into a binary.
  testing::var(m, "unused", Vtype::Integer);
  m.objective =
      expr(m.env(), {{"r0", 1}, {"r1", 1}, {"r2", 1}, {"r3", 1}, {"i0", 1}, {"i1", 1}, {"i2", 1}});
  EXPECT_EQ(section(written(m), "BOUNDS\n", "ENDATA"),
            "BOUNDS\n"
            " LO BND1      r1  2.0\n UP BND1      r1  2.0\n"
            " LO BND1      r2  -1.0\n"
            " FR BND1      r3\n"
            " FX BND1      i0  3.0\n"
            " MI BND1      i1\n UI BND1      i1  5.0\n"
            " FR BND1      i2\n"
            // The environment's other variables follow, so they read back.
            " LI BND1      unused  0.0\n");
}

TEST(MpsWriter, ColumnsRhsAndQuadratic) {
  Model m = Model::create();
  testing::var(m, "x", Vtype::Real);
  testing::var(m, "y", Vtype::Real);
  testing::var(m, "q", Vtype::Real);  // only in quadratic terms
  // Diagonal objective entries are doubled in QUADOBJ, because the reader halves them: 3 x*x is
  // written as 6.0. The mixed term keeps its coefficient and is written once.
  m.objective = expr(m.env(), {{"x", 1e-17}, {"x*x", 3}, {"q*y", 1}});
  // A mixed constraint term is split over both orders of its pair, so 3 x*y becomes 1.5 for x y
  // and 1.5 for y x, which the reader adds up to 3 again.
  testing::add(m, constraint(m.env(), {{"x*y", 3}, {"y", 1}}, Comparator::Eq, 0, "c"));
  // A diagonal constraint term is written as it is, -2 staying -2.0, unlike the doubled diagonal
  // of the objective.
  testing::add(m, constraint(m.env(), {{"q*q", -2}}, Comparator::Le, 1, "b"));
  const std::string text = written(m);
  // q has no linear coefficient, so a zero entry in the objective row gives it a column.
  // Right-hand sides follow the order in which the constraints were added, c before b, and a zero
  // one is written too.
  EXPECT_EQ(section(text, "COLUMNS\n", "BOUNDS"),
            "COLUMNS\n"
            "    q  OBJ  0.0\n"
            "    x  OBJ  0.00000000000000001\n"
            "    y  c  1.0\n"
            "RHS\n"
            "    RHS1      c  0.0\n"
            "    RHS1      b  1.0\n");
  EXPECT_EQ(section(text, "QUADOBJ\n", "ENDATA"),
            "QUADOBJ\n"
            "    x  x  6.0\n"
            "    y  q  1.0\n"
            "QCMATRIX   b\n"
            "    q  q  -2.0\n"
            "QCMATRIX   c\n"
            "    x  y  1.5\n"
            "    y  x  1.5\n");
}

TEST(MpsWriter, IntegerMarkersAndUnnamedRows) {
  Model m = Model::create();
  for (const char* n : {"a", "b", "c", "d"}) testing::var(m, n, Vtype::Integer);
  // Although declared last, bb is written between b and c. Being real, it splits the integers into
  // two marker blocks, each closed before a column of another type.
  testing::var(m, "bb", Vtype::Real);
  m.objective = expr(m.env(), {{"a", 1}, {"b", 1}, {"bb", 1}, {"c", 1}, {"d", 1}});
  testing::add(m, constraint(m.env(), {{"a", 1}}, Comparator::Ge, 0, "k"));
  // The constraint is copied, stripped of its name and stored back under its old key, leaving a
  // row without a name that the writer must call C0 in both ROWS and COLUMNS.
  core::Constraint nameless = *m.constraints.get("k").value();
  nameless.name.clear();
  ASSERT_TRUE(m.constraints.set_constraint("k", nameless));
  const std::string text = written(m);
  EXPECT_NE(text.find("ROWS\n N  OBJ\n G  C0\n"), std::string::npos) << text;
  const std::string org = "    MARK0000  'MARKER'                 'INTORG'\n";
  const std::string end = "    MARK0000  'MARKER'                 'INTEND'\n";
  EXPECT_EQ(section(text, "COLUMNS\n", "RHS"),
            "COLUMNS\n" + org + "    a  OBJ  1.0\n    a  C0  1.0\n    b  OBJ  1.0\n" + end +
                "    bb  OBJ  1.0\n" + org + "    c  OBJ  1.0\n    d  OBJ  1.0\n" + end);
}

TEST(MpsWriter, Refusals) {
  Model spin = Model::create();
  // The variable is only declared and used in no expression, so the refusal depends on the
  // environment's contents alone.
  testing::var(spin, "s", Vtype::Spin);
  EXPECT_EQ(written(spin),
            "error: translation error: MPS files cannot contain variables of type Spin");

  Model twin = Model::create();
  const core::VarRef b = testing::var(twin, "b", Vtype::Binary);
  // The inverted partner of b is added to the environment but not to any term, and that is enough
  // for a refusal.
  ASSERT_TRUE(twin.env().insert_inverted(b));
  EXPECT_EQ(written(twin),
            "error: translation error: MPS files cannot contain variables of type InvertedBinary");

  Model cubic = Model::create();
  for (const char* n : {"x", "y", "z"}) testing::var(cubic, n, Vtype::Real);
  cubic.objective = expr(cubic.env(), {{"x*y*z", 1}});
  EXPECT_EQ(written(cubic),
            "error: translation error: MPS files cannot contain higher-order objective terms");
  // The objective is emptied first, so that the cubic term of the constraint is the one reported.
  cubic.objective = expr(cubic.env(), {});
  testing::add(cubic, constraint(cubic.env(), {{"x*y*z", 1}}, Comparator::Le, 1, "c"));
  EXPECT_EQ(written(cubic),
            "error: translation error: MPS files cannot contain higher-order constraint terms");
}

// Names the text cannot carry exactly are refused, naming them; what it can carry reads
// back, also a constraint named like the objective row and a variable with no coefficient.
TEST(MpsWriter, NamesTheTextCannotCarry) {
  const auto model = [](const std::string& name, const std::string& row) {
    Model m = Model::create(name);
    testing::var(m, "x", Vtype::Real);
    // y occurs in no expression, yet its type and bounds must survive the round trip.
    testing::var(m, "y", Vtype::Integer, LazyBounds{Bound::bounded(-2), Bound::bounded(5)});
    m.objective = expr(m.env(), {{"x", 1}, {"", 2}});
    testing::add(m, constraint(m.env(), {{"x", 1}}, Comparator::Ge, 1, row));
    return m;
  };
  const std::string refused = "error: translation error: MPS files cannot carry the ";
  // An empty second member means the model must be written and read back equal; otherwise it is
  // the exact refusal expected.
  const std::pair<Model, std::string> cases[] = {
      {model("m", "cap 1"),
       refused + "constraint name 'cap 1': it holds white space or a control character"},
      {model("m", "c\u00a0d"),
       refused + "constraint name 'c\u00a0d': it holds white space or a control character"},
      {model("m", "MARKER"),
       refused + "constraint name 'MARKER': it is MARKER, the word of marker lines"},
      {model("my model", "c"),
       refused + "model name 'my model': it holds white space or a control character"},
      {model("", "c"), refused + "model name '': it is empty"},
      {model("m", "OBJ"), ""},
      {[&] {
         // Declared with LI and UI, an integer with bounds [0, 1] stays an integer.
         Model unit = model("m", "c");
         testing::var(unit, "u", Vtype::Integer, LazyBounds{Bound::bounded(0), Bound::bounded(1)});
         return unit;
       }(),
       ""},
      {model("m(1):2", "x(2)*[3]"), ""},
  };
  for (const auto& [m, result] : cases) {
    SCOPED_TRACE(result);
    const std::string text = written(m);
    if (!result.empty()) {
      EXPECT_EQ(text, result);
      continue;
    }
    Result<Model> back = MpsTranslator::translate(text);
    ASSERT_TRUE(back.has_value()) << back.error().display() << "\n" << text;
    // Comparing contents covers what the text carries indirectly, such as the negated constant 2
    // and the bounds [-2,5] of the unused y.
    EXPECT_TRUE(m.equal_contents(*back)) << text;
  }
  // The objective row steps aside for a constraint named OBJ.
  EXPECT_NE(written(model("m", "OBJ")).find("ROWS\n N  OBJ_1\n G  OBJ\n"), std::string::npos);
  // A variable the model holds no coefficient of gets a column of its own.
  EXPECT_NE(written(model("m", "c")).find("    y  OBJ  0.0\n"), std::string::npos);
}

TEST(MpsWriter, Files) {
  const std::string path = ::testing::TempDir() + "zm_mps_writer_test.mps";
  // Given a path, the text goes to the file and the optional inside the result stays empty;
  // without a path the optional holds the text. The outer result only tells success from failure.
  Result<std::optional<std::string>> done = MpsTranslator::back_translate(demo_model(), path);
  ASSERT_TRUE(done.has_value());
  EXPECT_FALSE(done->has_value());
  EXPECT_EQ(testing::file_text(path), testing::fixture("demo.mps"));
  std::remove(path.c_str());
  Result<std::optional<std::string>> text =
      MpsTranslator::back_translate(demo_model(), std::nullopt);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(**text, testing::fixture("demo.mps"));
  // A directory cannot be opened for writing, so the system's error must come back as a
  // translation error.
  Result<std::optional<std::string>> failed =
      MpsTranslator::back_translate(demo_model(), ::testing::TempDir());  // a directory
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().display(), "translation error: Is a directory (os error 21)");
}

}  // namespace
}  // namespace zelkmodel::translate
