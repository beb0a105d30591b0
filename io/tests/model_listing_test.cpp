/*
 * Checks the multi-line listing of a model: its sections, the wording of terms, and the wrapping
 * at 80 bytes. Whole listings are rendered with `str`, while single expressions are sent straight
 * to a `ModelWriter` so that the rest of the listing stays out of the comparison. Several tests
 * choose name lengths that land exactly on or just past the limit, so those numbers must be kept.
 * The white space trimming is tested by itself at the end.
 */
#include "zelkmodel/io/model_listing.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "model/white_space_trim.hpp"
#include "text_fixture.hpp"
#include "zelkmodel/io/custom_format.hpp"
#include "zelkmodel/io/model_text.hpp"

namespace zelkmodel::io {
namespace {

using core::Bound;
using core::Comparator;
using core::Constraint;
using core::LazyBounds;
using core::Model;
using core::VarId;
using testing::build;
using types::Sense;
using types::Vtype;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Returns the id because terms are built from ids. With no bounds given, the defaults of the type
// apply, as the listings below show.
VarId add(Model& m, const std::string& name, Vtype vtype,
          std::optional<LazyBounds> bounds = std::nullopt) {
  return m.add_var(name, vtype, bounds).value().id();
}

void add_constraint(Model& m, std::initializer_list<testing::Term> lhs, Comparator cmp, double rhs,
                    std::string name) {
  // A failing `ASSERT_TRUE` leaves only this helper; the calling test goes on and then fails on
  // its listing.
  ASSERT_TRUE(m.constraints.add_constraint(
      Constraint::create(build(m.env(), lhs), cmp, rhs, std::move(name)).value()));
}

TEST(ModelListing, WorkedExample) {
  Model m = Model::create("demo", Sense::Maximize);
  const VarId x = add(m, "x", Vtype::Binary);
  const VarId y = add(m, "y", Vtype::Binary);
  const VarId i = add(m, "i", Vtype::Integer, LazyBounds{Bound::bounded(0), Bound::bounded(10)});
  const VarId r = add(m, "r", Vtype::Real);
  m.set_objective(build(m.env(), {{{x}, 3}, {{y}, 2}, {{i}, -1}, {{r}, 0.5}}));
  add_constraint(m, {{{x}, 1}, {{y}, 1}}, Comparator::Le, 1, "c0");
  add_constraint(m, {{{i}, 1}, {{r}, -4}}, Comparator::Ge, -2, "c1");
  // Binary variables get no line under Bounds. The real variable was added without bounds and
  // still shows a lower limit of 0, with no upper one. The listing ends without a newline.
  EXPECT_EQ(str(m),
            "Model: demo\n"
            "Maximize\n"
            "  3 * x + 2 * y - i + 0.5 * r\n"
            "Subject To\n"
            "  c0: x + y <= 1\n"
            "  c1: i - 4 * r >= -2\n"
            "Bounds\n"
            "  0 <= i <= 10\n"
            "  0 <= r\n"
            "Binary\n"
            "  x y\n"
            "Integer\n"
            "  i\n"
            "Real\n"
            "  r");
}

TEST(ModelListing, SectionsCoverTheWholeEnvironment) {
  Model m = Model::create("m");
  const VarId x = add(m, "x", Vtype::Binary);
  const VarId s = add(m, "s", Vtype::Spin);
  // An unbounded lower side with the upper one left out gives a variable without limits, which is
  // listed as "r unbounded" rather than dropped.
  add(m, "r", Vtype::Real, LazyBounds{Bound::unbounded(), std::nullopt});
  add(m, "u", Vtype::Real, LazyBounds{Bound::unbounded(), Bound::bounded(2.5)});
  add(m, "k", Vtype::Integer, LazyBounds{Bound::bounded(-0.0), Bound::bounded(5)});
  // The inverted partner of x is stored as a variable too and gets a section of its own, under the
  // name ~x.
  ASSERT_TRUE(m.env().insert_inverted(core::VarRef(m.env(), x)));
  m.set_objective(build(m.env(), {{{x}, -1}}));
  add_constraint(m, {{{x}, -1}, {{s}, 1}}, Comparator::Ge, -0.0, "c0");
  // r, u and k occur in no expression and are listed all the same, because the sections come from
  // the environment. Bounds follow the order of adding, whatever the type. Negative zero keeps its
  // sign both as a bound and as a right side.
  EXPECT_EQ(str(m),
            "Model: m\n"
            "Minimize\n"
            "  -x\n"
            "Subject To\n"
            "  c0: -x + s >= -0\n"
            "Bounds\n"
            "  r unbounded\n"
            "  u <= 2.5\n"
            "  -0 <= k <= 5\n"
            "Binary\n"
            "  x\n"
            "InvertedBinary\n"
            "  ~x\n"
            "Spin\n"
            "  s\n"
            "Integer\n"
            "  k\n"
            "Real\n"
            "  r u");
}

TEST(ModelListing, TermsAndSigns) {
  core::ArcEnv env;
  for (const char* name : {"x", "y", "z"}) (void)env.insert(name, Vtype::Integer, {}).value();
  constexpr VarId x = 0, y = 1, z = 2;
  struct Case {
    core::Expression expr;
    const char* text;
  };
  // Unlike the expression text, the listing puts * between factors, repeats a factor instead of
  // using powers, and writes nothing at all for an empty expression. Zero coefficients and a zero
  // offset vanish here too, and higher degrees come first: the cube precedes the square although
  // it was added later.
  const Case cases[] = {
      {build(env, {}), ""},
      {build(env, {}, -3), "-3"},
      {build(env, {}, kNaN), "NaN"},
      {build(env, {{{x}, -1}, {{y}, 1}}), "-x + y"},
      {build(env, {{{x}, -2.5}, {{y}, -1}}, -3), "-2.5 * x - y - 3"},
      {build(env, {{{x}, 1}}, kNaN), "x + NaN"},
      {build(env, {{{x}, 2}, {{y}, 1e20}}, 0.5), "2 * x + 100000000000000000000 * y + 0.5"},
      {build(env, {{{x}, kNaN}, {{y}, kNaN}}), "NaN * x + NaN * y"},
      {build(env, {{{x}, kInf}, {{y}, -kInf}}), "inf * x - inf * y"},
      {build(env, {{{x}, -kInf}, {{y}, kInf}}), "-inf * x + inf * y"},
      {build(env, {{{x}, 0}, {{y}, 1}, {{x, y}, 0}, {{x, y, z}, 0}}, -0.0), "y"},
      {build(env, {{{x, x}, 1}, {{x, x, x}, -1}}), "-x * x * x + x * x"},
      {build(env, {{{z}, 1}, {{x, y}, -1}, {{x, y, z}, 2}, {{y, y, z}, 1}}, 0.5),
       "2 * x * y * z + y * y * z - x * y + z + 0.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ModelWriter w;
    w.write_expression(c.expr);
    w.newline();
    w.write_expression(c.expr);  // the second one starts as a first term again
    EXPECT_EQ(w.text(), std::string(c.text) + "\n" + c.text);
  }
}

// The objective lines of a listing, after its sense line.
std::string objective_lines(const core::Expression& expr) {
  ModelWriter w;
  // Imitates the start of a listing, so that the expression begins after the usual two blanks of
  // indent and wraps where it would in a real one.
  w.write("Minimize");
  w.indent();
  w.newline();
  w.write_expression(expr);
  // Cuts off the sense line, so the expected strings hold the objective alone.
  return w.text().substr(w.text().find('\n') + 1);
}

TEST(ModelListing, WrapsBeforeAPieceThatWouldPassColumn80) {
  Model m = Model::create("m");
  // The lengths are chosen around the limit. With 2 blanks of indent and the 8 bytes of " + 5 *
  // y", a name of 70 gives exactly 80 and still fits, while 71 gives 81 and wraps.
  const VarId a70 = add(m, std::string(70, 'a'), Vtype::Binary);
  const VarId b71 = add(m, std::string(71, 'b'), Vtype::Binary);
  const VarId c76 = add(m, std::string(76, 'c'), Vtype::Binary);
  const VarId y = add(m, "y", Vtype::Binary);
  const VarId z = add(m, "z", Vtype::Binary);
  struct Case {
    const char* what;
    core::Expression expr;
    std::string text;
  };
  // In the last case the line is already full at 80 bytes, so the next term starts a new line and
  // no trailing blank is left behind.
  const Case cases[] = {
      {"a line of exactly 80 bytes", build(m.env(), {{{a70}, 1}, {{y}, 5}}),
       "  " + std::string(70, 'a') + " + 5 * y"},
      {"one byte more wraps", build(m.env(), {{{b71}, 1}, {{y}, 5}}),
       "  " + std::string(71, 'b') + "\n  + 5 * y"},
      {"78 bytes, then + 5 * y", build(m.env(), {{{c76}, 1}, {{y}, 5}}),
       "  " + std::string(76, 'c') + "\n  + 5 * y"},
      {"a full line takes no separator blank", build(m.env(), {{{a70}, 1}, {{y}, 5}, {{z}, 1}}),
       "  " + std::string(70, 'a') + " + 5 * y\n  + z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(objective_lines(c.expr), c.text);
  }
}

TEST(ModelListing, ConstraintContinuesFourBlanksIn) {
  Model m = Model::create("m");
  const std::string a(70, 'a');
  const VarId x = add(m, a, Vtype::Binary);
  const VarId y = add(m, "y", Vtype::Binary);
  // The first line would need 2 + 4 + 70 + 8 = 84 bytes, so the second term wraps. It is indented
  // two blanks deeper than the constraint, which sets it apart from a new constraint.
  add_constraint(m, {{{x}, 1}, {{y}, 5}}, Comparator::Le, 1, "c0");
  // No objective was set, so its line consists of the indent alone.
  EXPECT_EQ(str(m), "Model: m\nMinimize\n  \nSubject To\n  c0: " + a +
                        "\n    + 5 * y <= 1\nBinary\n  " + a + " y");
}

TEST(ModelListing, OverlongPiecesRunPastColumn80) {
  const std::string long_name(74, 'n');
  const std::string a(90, 'a');
  // "Model: " and the name make 7 + 74 = 81 bytes, one too many. The title is therefore moved to a
  // new line although nothing stands before it, which leaves a line break at the very start.
  Model quiet = Model::create(long_name);
  EXPECT_EQ(str(quiet), "\nModel: " + long_name + "\nMinimize\n  ");

  // The first later wrap trims the line break that the title left at the start.
  Model m = Model::create(long_name);
  // A name of 90 bytes is not split: it runs past the limit, and the piece after it goes to the
  // next line, in the objective as well as in the Binary section.
  const VarId x = add(m, a, Vtype::Binary);
  const VarId y = add(m, "y", Vtype::Binary);
  m.set_objective(build(m.env(), {{{x}, 1}, {{y}, 1}}));
  EXPECT_EQ(str(m),
            "Model: " + long_name + "\nMinimize\n  " + a + "\n  + y\nBinary\n  " + a + "\n  y");

  // A full line ends by a line break alone, without trimming: the leading one stays.
  Model full = Model::create(long_name);
  // Again 2 + 70 + 8 = 80, so the line is exactly full when the third term arrives.
  const std::string a70(70, 'a');
  const VarId u = add(full, a70, Vtype::Binary);
  const VarId v = add(full, "v", Vtype::Binary);
  const VarId w = add(full, "w", Vtype::Binary);
  full.set_objective(build(full.env(), {{{u}, 1}, {{v}, 5}, {{w}, 1}}));
  EXPECT_EQ(str(full), "\nModel: " + long_name + "\nMinimize\n  " + a70 +
                           " + 5 * v\n  + w\nBinary\n  " + a70 + " v w");
}

TEST(ModelListing, RemovedVariableIsNamedDeleted) {
  Model m = Model::create("m");
  const VarId x = add(m, "x", Vtype::Integer);
  const VarId y = add(m, "y", Vtype::Integer);
  m.set_objective(build(m.env(), {{{x}, 1}, {{x, y}, 2}}));
  // Removed after the objective was set, so the product still refers to y and prints a placeholder
  // in its place. Bounds and Integer are taken from what the environment still holds, so y is
  // missing there.
  m.env().remove(core::VarRef(m.env(), y));
  EXPECT_EQ(str(m), "Model: m\nMinimize\n  2 * x * <deleted> + x\nBounds\n  0 <= x\nInteger\n  x");
}

TEST(WhiteSpaceTrim, RemovesUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    const char* what;
    std::string text;
    std::string trimmed;
  };
  // The last two rows are malformed UTF-8: a lone continuation byte and blanks encoded in more
  // bytes than allowed. They must not be decoded as white space, so the text has to come back byte
  // for byte.
  const Case cases[] = {
      {"ascii", " \t a b \n\r\f\v", "a b"},
      {"only white space", "  \n  ", ""},
      {"empty", "", ""},
      {"ideographic space and no-break space", "\u3000x\u00A0", "x"},
      {"next line and paragraph separator", "\u0085x\u2029", "x"},
      {"zero width space is no white space", "\u200Bx\u200B", "\u200Bx\u200B"},
      {"four-byte character", "x\U0001F600", "x\U0001F600"},
      {"stray continuation byte", "\xA0x\xA0", "\xA0x\xA0"},
      {"overlong blank", "\xC0\xA0x\xE0\x80\xA0", "\xC0\xA0x\xE0\x80\xA0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Trimming works in place, so each row is copied first and the table stays constant.
    std::string text = c.text;
    trim_white_space(text);
    EXPECT_EQ(text, c.trimmed);
  }
}

}  // namespace
}  // namespace zelkmodel::io
