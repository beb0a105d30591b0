// Write-then-read round trips: every model a format can hold comes back equal by content.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "zelkmodel/translate/lp_translator.hpp"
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

// Writes models as LP or MPS text, reads the text back and requires the same contents. Hand-made
// models and example files go through expect_round_trip, where each step must succeed.
// RandomModels draws models with awkward names and numbers for check_random_round_trips, where a
// writer may also refuse, but only with a Translation error. The last test starts from text
// instead: a name that a reader accepts must survive being written and read again.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Each variable in use, of every type either format holds, with assorted bounds and numbers.
Model mixed_model(types::Sense sense) {
  Model m = Model::create("mixed", sense);
  testing::var(m, "b", Vtype::Binary);
  testing::var(m, "c", Vtype::Binary);
  // The integer bounds cover both sides finite, only the upper one, none, and a variable fixed at
  // 2.
  testing::var(m, "i", Vtype::Integer, LazyBounds{Bound::bounded(-3), Bound::bounded(12)});
  testing::var(m, "j", Vtype::Integer, LazyBounds{Bound::unbounded(), Bound::bounded(4)});
  testing::var(m, "k", Vtype::Integer, LazyBounds{Bound::unbounded(), Bound::unbounded()});
  testing::var(m, "l", Vtype::Integer, LazyBounds{Bound::bounded(2), Bound::bounded(2)});
  testing::var(m, "x", Vtype::Real);
  testing::var(m, "y", Vtype::Real, LazyBounds{Bound::unbounded(), Bound::unbounded()});
  testing::var(m, "z", Vtype::Real, LazyBounds{Bound::bounded(-2.5), Bound::bounded(1e21)});
  // The lower side is given as a bounded minus infinity, not as Unbounded, and must still compare
  // equal after the trip.
  testing::var(m, "w", Vtype::Real, LazyBounds{Bound::bounded(-kInf), Bound::bounded(0.1)});
  testing::var(m, "v_2", Vtype::Real, LazyBounds{Bound::bounded(1e-7), Bound::unbounded()});
  // The biases range from 1e-17 to 1e21, so a writer that rounded to a fixed number of decimals
  // would lose some of them.
  m.objective = expr(m.env(), {{"b", 1.5},
                               {"x", -0.1},
                               {"i", 1e-17},
                               {"x*x", 3},
                               {"x*y", -1.25},
                               {"b*c", 2},
                               {"i*z", 1e21},
                               {"", -4.75}});
  testing::add(m, constraint(m.env(), {{"b", 1}, {"c", 1}, {"j", -2}}, Comparator::Le, 1, "cap"));
  // The constraint mixes linear terms with a square and a product, and its right side is a small
  // negative fraction.
  testing::add(m, constraint(m.env(), {{"k", 1}, {"l", 0.3}, {"y*y", 2}, {"w*x", -1}},
                             Comparator::Ge, -1e-3, "low"));
  testing::add(m,
               constraint(m.env(), {{"z", 1}, {"w", 1}, {"v_2", 1}}, Comparator::Eq, 0, "Bal_1"));
  return m;
}

// The same without binary products, which the formats write by the binary's own name.
Model only_quadratic_variable() {
  // Neither p nor q has a linear term anywhere, so their products and bounds are all that the text
  // can carry them by.
  Model m = Model::create("q");
  testing::var(m, "p", Vtype::Real);
  testing::var(m, "q", Vtype::Integer, LazyBounds{Bound::bounded(1), Bound::bounded(9)});
  m.objective = expr(m.env(), {{"p*q", 2}});
  testing::add(m, constraint(m.env(), {{"q*q", 1}}, Comparator::Le, 50, "sq"));
  return m;
}

Model empty_maximize() {
  // The objective has no terms, yet the Maximize sense must survive, and x is known only through
  // the constraint.
  Model m = Model::create("empty", types::Sense::Maximize);
  testing::var(m, "x", Vtype::Real);
  testing::add(m, constraint(m.env(), {{"x", 1}}, Comparator::Le, 1, "c1"));
  return m;
}

// An ASSERT that fails here leaves only this helper, so the calling test goes on with its next
// model. The text is printed with a failed comparison, since it shows which of the two directions
// went wrong.
template <class Translator>
void expect_round_trip(const Model& m) {
  Result<std::string> text = Translator::build_string(m);
  ASSERT_TRUE(text.has_value()) << text.error().display();
  Result<Model> back = Translator::translate(*text);
  ASSERT_TRUE(back.has_value()) << back.error().display() << "\n" << *text;
  EXPECT_TRUE(m.equal_contents(*back)) << testing::describe(m) << "\n"
                                       << testing::describe(*back) << "\n"
                                       << *text;
}

TEST(RoundTrip, Lp) {
  expect_round_trip<LpTranslator>(mixed_model(types::Sense::Minimize));
  expect_round_trip<LpTranslator>(mixed_model(types::Sense::Maximize));
  expect_round_trip<LpTranslator>(only_quadratic_variable());
  expect_round_trip<LpTranslator>(empty_maximize());
  // A model with no variables, no constraints and no objective terms must still give text that the
  // reader accepts.
  expect_round_trip<LpTranslator>(Model::create());
}

TEST(RoundTrip, Mps) {
  expect_round_trip<MpsTranslator>(mixed_model(types::Sense::Minimize));
  expect_round_trip<MpsTranslator>(mixed_model(types::Sense::Maximize));
  expect_round_trip<MpsTranslator>(only_quadratic_variable());
  expect_round_trip<MpsTranslator>(empty_maximize());
  expect_round_trip<MpsTranslator>(Model::create());
}

// Models read from the example files write and read back the same, also across formats.
TEST(RoundTrip, ExampleFiles) {
  for (const char* name : {"sections.lp", "demo.lp"}) {
    SCOPED_TRACE(name);
    Result<Model> m = LpTranslator::translate(testing::fixture(name));
    ASSERT_TRUE(m.has_value()) << m.error().display();
    expect_round_trip<LpTranslator>(*m);
  }
  for (const char* name : {"quadratic.mps", "demo.mps"}) {
    SCOPED_TRACE(name);
    Result<Model> m = MpsTranslator::translate(testing::fixture(name));
    ASSERT_TRUE(m.has_value()) << m.error().display();
    expect_round_trip<MpsTranslator>(*m);
    // Models read from MPS are also sent through LP, so whatever these files hold must be
    // expressible in both formats.
    expect_round_trip<LpTranslator>(*m);
  }
}

// Random models over hostile and ordinary names and numbers: each writer either refuses
// with a Translation error, or its text reads back equal by content (a constraint's
// left-side constant moved to its right side) and writes again as the same text (which also
// holds for NaN, which equals nothing).
class RandomModels {
 public:
  // The seed fixes the engine's numbers, but the standard leaves the distributions' algorithms
  // open, so the models drawn can differ between standard libraries.
  explicit RandomModels(std::uint32_t seed) : rng_(seed) {}

  // Every name of the tables, of any kind.
  static std::vector<std::string_view> all_names() {
    // The views point into the static tables, so they stay valid without a RandomModels object.
    std::vector<std::string_view> out(kVariableNames.begin(), kVariableNames.end());
    out.insert(out.end(), kConstraintNames.begin(), kConstraintNames.end());
    out.insert(out.end(), kModelNames.begin(), kModelNames.end());
    return out;
  }

  // Draws names first, then variables, the environment, the objective and the constraints.
  // Whatever the core refuses on the way is left out, so the model may have fewer variables or
  // constraints than were drawn, or none. Each call replaces binary_, which expression() then
  // reads.
  Model draw() {
    std::string model_name(coin(0.5) ? "m" : pick(kModelNames));
    const types::Sense sense = coin(0.5) ? types::Sense::Maximize : types::Sense::Minimize;
    std::vector<std::string> names;
    for (int k = 0, n = between(1, 6); k < n; ++k)
      names.emplace_back(coin(0.5) ? pick(kPlainNames) : pick(kVariableNames));
    // Created in byte order, as the readers create them, so the texts compare.
    std::ranges::sort(names);
    // unique drops only equal neighbours, which is why the sort has to come first: b, a, b becomes
    // a, b, b and then a, b.
    names.erase(std::ranges::unique(names).begin(), names.end());
    std::vector<core::Variable> records;
    binary_.clear();
    for (const std::string& name : names) {
      const Vtype vtype = pick(kTypes);
      std::optional<LazyBounds> b;
      if (vtype == Vtype::Integer || vtype == Vtype::Real) {
        // The two sides are drawn independently, so the lower one may lie above the upper one or
        // be NaN; Variable::create decides whether that stands.
        b = LazyBounds{side(vtype), side(vtype)};
      }
      if (Result<core::Variable> v = core::Variable::create(name, vtype, b)) {
        records.push_back(std::move(*v));
        // The flag is stored only together with its record, so that both lists keep the same
        // positions when a variable is refused.
        binary_.push_back(vtype == Vtype::Binary);
      }
    }
    // Half the environments hold their names as a decoded blob does, taken as they stand;
    // the others only names the environment's rule lets in.
    const bool decoded = coin(0.5);
    std::vector<std::pair<core::VarId, core::Variable>> kept;
    std::vector<bool> kept_binary;
    for (std::size_t k = 0; k < records.size(); ++k) {
      // Skipping a record also skips its flag, and the ids are given out after the filter without
      // gaps: if the second of three records is dropped, the first and third get ids 0 and 1.
      if (!decoded && core::name_rule_violation(records[k].name.view())) continue;
      kept.emplace_back(static_cast<core::VarId>(kept.size()), std::move(records[k]));
      kept_binary.push_back(binary_[k]);
    }
    binary_ = std::move(kept_binary);
    // The ids are copied out now because kept is moved into the environment on the next step.
    std::vector<core::VarId> ids;
    for (const auto& [id, v] : kept) ids.push_back(id);
    Result<core::Environment> env = core::Environment::restore(std::move(kept), std::nullopt);
    if (!env) ADD_FAILURE() << env.error().display();
    Model m = Model::with_env(std::move(model_name), sense, core::ArcEnv(std::move(*env)));
    // Without variables there is nothing to draw terms from, and ids.size() - 1 in expression()
    // would wrap around.
    if (ids.empty()) return m;
    m.objective = expression(m, ids, true);
    for (int k = 0, n = between(0, 4); k < n; ++k) {
      core::Expression lhs = expression(m, ids, false);
      Result<core::Constraint> c = core::Constraint::create(
          std::move(lhs), pick(kComparators), number(),
          coin(0.5) ? "c" + std::to_string(k) : std::string(pick(kConstraintNames)));
      if (!c) continue;
      // A constant on the left side, as substituting a number for a variable leaves one.
      if (coin(0.2)) c->lhs.set_offset(number());
      // The name is copied first, because the constraint that holds it is moved away in the same
      // call that needs the name.
      const std::string name = c->name;
      (void)m.constraints.add_constraint(std::move(*c), name);
    }
    return m;
  }

 private:
  // Ordinary names stand beside section and bound words of the two formats, texts that look like
  // numbers such as inf, e5 and 1x, and names with blanks, escapes or invisible characters. A name
  // like "y OBJ 70" written as it is into a COLUMNS line would read as three fields, not one.
  static constexpr auto kVariableNames = std::to_array<std::string_view>(
      {"x",
       "y1",
       "z_2",
       "Abc",
       "x(2)",
       "a,b",
       "st",
       "End",
       "bin",
       "SEMI",
       "sos2",
       "free",
       "inf",
       "nan",
       "e5",
       "E",
       "subject",
       "to",
       "MARKER",
       "OBJ",
       "RHS",
       "NAME",
       "ROWS",
       "OBJSENSE",
       "c0",
       "C1",
       "Infinity",
       "x_",
       "q",
       "_u",
       "9a",
       "\\c",
       "w y",
       "Ωmega",
       "y OBJ 70",
       "y c0 5",
       "x-y",
       "1x",
       "",
       "x\x1b[2J",
       "\xef\xbb\xbfx",
       "x\u202e",
       "v2345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
       "0123456789012345678901234567890123456789"});
  // Several entries hold a line break or an operator. Written unchecked into LP text, "c: x + y >=
  // 2\n d" would turn one constraint into two, and "x<=y" would bring a second comparator into the
  // line.
  static constexpr auto kConstraintNames =
      std::to_array<std::string_view>({"c",
                                       "cap 1",
                                       "c\tx",
                                       "c: x + y >= 2\n d",
                                       "a(1)",
                                       "b[2]",
                                       "d\\e",
                                       "f\u2028g",
                                       "h\u00a0i",
                                       "\u00e9",
                                       "\u03a91",
                                       "OBJ",
                                       "MARKER",
                                       "x<=y",
                                       "Bounds",
                                       "end",
                                       "st",
                                       "k-1",
                                       "p+q",
                                       "r*s",
                                       "x^2",
                                       "RHS1",
                                       "C0",
                                       "q,w",
                                       "Minimize",
                                       "*star",
                                       "OBJ_1",
                                       "semi",
                                       "t\r",
                                       "line\nbreak",
                                       "r2345678901234567890123456789012345678901234567890123456789"
                                       "0123456789012345678901234567890"});
  // The entry with line breaks would start a section of its own if it were copied into a title
  // line unchanged; those with leading or trailing blanks would lose them to a reader that trims.
  static constexpr auto kModelNames = std::to_array<std::string_view>(
      {"m", "", "my model", "a:b", "x\nSubject To\n c: x <= 1", " lead", "trail ", "tab\tin",
       "uni\u2028x", "\u00e9t\u00e9", "\\ back", "unnamed", "NAME", "Problem name: p"});
  static constexpr auto kPlainNames = std::to_array<std::string_view>({"a", "b", "c", "d", "e"});
  // The repeats set the odds: binary, integer and real each take three entries of ten and spin
  // takes one.
  static constexpr auto kTypes = std::to_array<Vtype>(
      {Vtype::Binary, Vtype::Integer, Vtype::Real, Vtype::Binary, Vtype::Integer, Vtype::Real,
       Vtype::Binary, Vtype::Integer, Vtype::Real, Vtype::Spin});
  static constexpr auto kComparators =
      std::to_array<Comparator>({Comparator::Le, Comparator::Ge, Comparator::Eq});

  // Both ends of the distribution are inclusive, hence the size less one; the table must not be
  // empty.
  template <class Table>
  typename Table::value_type pick(const Table& table) {
    return table[std::uniform_int_distribution<std::size_t>(0, table.size() - 1)(rng_)];
  }
  // Both ends can be drawn, so between(0, 4) has five outcomes and the loops using it may run zero
  // times.
  int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool coin(double p) { return std::bernoulli_distribution(p)(rng_); }

  double number() {
    static constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
    // The table holds the edges of double: signed zeros, values below the normal range such as
    // 5e-324, the largest finite value, NaN and both infinities. Each of the 20 entries comes up
    // in about 2 draws of 100, the uniform range taking 60.
    static constexpr auto kNumbers = std::to_array<double>({1.0,
                                                            -1.0,
                                                            0.0,
                                                            -0.0,
                                                            2.5,
                                                            -3.0,
                                                            0.1,
                                                            1.0 / 3.0,
                                                            1e-7,
                                                            1e21,
                                                            5e-324,
                                                            -1.5e-323,
                                                            2.2250738585072014e-308,
                                                            -1e300,
                                                            1.7976931348623157e308,
                                                            kNan,
                                                            kInf,
                                                            -kInf,
                                                            7.0,
                                                            123456.789});
    return coin(0.6) ? std::uniform_real_distribution<double>(-100, 100)(rng_) : pick(kNumbers);
  }

  // A bound of -0 is the bound 0, which the MPS writer writes as the default: drawn as 0,
  // so the views compare.
  Bound side(Vtype vtype) {
    if (coin(0.25)) return Bound::unbounded();
    const double v = number();
    // Integer bounds are cut to whole numbers unless infinite or NaN. Adding 0.0 turns -0 into 0:
    // -0.4 is cut to -0.0 and then becomes 0.0.
    return Bound::bounded((vtype == Vtype::Integer && std::isfinite(v) ? std::trunc(v) : v) + 0.0);
  }

  // Terms over `ids` (a binary variable squared is no term: the core's product makes it the
  // variable itself).
  core::Expression expression(Model& m, const std::vector<core::VarId>& ids, bool objective) {
    core::Expression e(m.env());
    const auto any = [&] {
      return std::uniform_int_distribution<std::size_t>(0, ids.size() - 1)(rng_);
    };
    // The same variable may be drawn again, so a term can be added to more than once, and a sum
    // such as infinity plus minus infinity gives NaN.
    for (int k = 0, n = between(0, 4); k < n; ++k) e.linear_part().add(ids[any()], number());
    for (int k = 0, n = between(0, 2); k < n; ++k) {
      // The part is created on the first pass, so with zero passes it stays absent. If the only
      // products drawn are skipped below, it is present but empty.
      if (!e.quadratic_part()) e.quadratic_part().emplace();
      const std::size_t a = any();
      // About a third of the draws ask for a square outright, but any() can also return the same
      // position by chance, so the next line still has to catch binary squares.
      const std::size_t b = coin(0.3) && !binary_[a] ? a : any();
      if (a == b && binary_[a]) continue;
      e.quadratic_part()->add(ids[a], ids[b], number());
    }
    // The chance applies to each expression. A model has at most five, an objective and four
    // constraints, so at most about one model in seven gets a term of three factors.
    if (coin(0.03)) {
      if (!e.higher_order_part()) e.higher_order_part().emplace();
      e.higher_order_part()->add(std::vector<core::VarId>{ids[any()], ids[any()], ids[any()]},
                                 number());
    }
    // Constants are drawn here for objectives only; draw() gives some constraints theirs after
    // they are built.
    if (objective && coin(0.5)) e.set_offset(number());
    return e;
  }

  // All draws share this engine, so adding, removing or reordering a single draw changes every
  // later model of the same seed.
  std::mt19937 rng_;
  std::vector<bool> binary_;  // by position in the ids of the model drawn
};

// A refusal counts as a pass here, so the caller gets the number of models written and has to
// check it. A failed ASSERT returns early and leaves that number at what was reached.
template <class Translator>
void check_random_round_trips(std::uint32_t seed, int& written) {
  RandomModels models(seed);
  for (int k = 0; k < 3000; ++k) {
    const Model m = models.draw();
    Result<std::string> text = Translator::build_string(m);
    if (!text) {
      // An error of another kind would mean that the writer failed for a reason other than the
      // format's limits.
      EXPECT_EQ(text.error().kind(), ErrorKind::Translation) << text.error().display();
      continue;
    }
    ++written;
    SCOPED_TRACE(*text);
    Result<Model> back = Translator::translate(*text);
    ASSERT_TRUE(back.has_value()) << back.error().display();
    // Both environments list their variables in byte order of the names, so the views
    // compare; NaN, which equals nothing, shows as its text.
    const Model held = testing::constants_moved_right(m);
    EXPECT_EQ(testing::describe(*back), testing::describe(held));
    // Content equality cannot hold with NaN in the model, so only the descriptions are compared
    // then. The search is case-sensitive, so the variable name "nan" does not skip the check.
    if (testing::describe(held).find("NaN") == std::string::npos) {
      EXPECT_TRUE(held.equal_contents(*back));
    }
  }
}

TEST(RoundTrip, RandomModelsLp) {
  int written = 0;
  check_random_round_trips<LpTranslator>(26, written);
  // If a change made the writer refuse nearly everything, the loop above would still pass; the
  // floor of 300 out of 3000 catches that.
  EXPECT_GT(written, 300);  // the refusals leave enough models written
}

TEST(RoundTrip, RandomModelsMps) {
  int written = 0;
  check_random_round_trips<MpsTranslator>(62, written);
  EXPECT_GT(written, 300);
}

// A name a reader takes, the writer of that format writes back, and the other way round.
TEST(RoundTrip, ReadersAndWritersTakeTheSameNames) {
  // The first argument is passed only for its type, as a lambda has no named template parameter
  // here. If the reader refuses the text, the case ends without a failure; once it accepts, both
  // writing and reading back must succeed.
  const auto agree = [](auto translator, const std::string& text) {
    using Translator = decltype(translator);
    SCOPED_TRACE(text);
    Result<Model> read = Translator::translate(text);
    if (!read) return;
    Result<std::string> written = Translator::build_string(*read);
    ASSERT_TRUE(written.has_value()) << written.error().display();
    Result<Model> back = Translator::translate(*written);
    ASSERT_TRUE(back.has_value()) << back.error().display();
    EXPECT_TRUE(read->equal_contents(*back));
  };
  for (const std::string_view name : RandomModels::all_names()) {
    const std::string n(name);
    // The name stands both as the model's title and as a variable in a constraint, so a refusal of
    // either use ends the case; the next two texts try it as a constraint name and in the Bounds
    // and Generals sections.
    agree(LpTranslator{},
          "\\ Problem name: " + n + "\nMin\n x\nSubject To\n c: " + n + " >= 1\nEnd");
    agree(LpTranslator{}, "Min\n x\nSubject To\n " + n + ": x >= 1\nEnd");
    agree(LpTranslator{}, "Min\n x\nBounds\n " + n + " <= 4\nGenerals\n " + n + "\nEnd");
    // One name serves as model, row and column at once. The column line gives it the coefficient 1
    // in the objective row o and 2 in the row of its own name.
    agree(MpsTranslator{},
          "NAME " + n + "\nROWS\n N o\n G " + n + "\nCOLUMNS\n " + n + " o 1 " + n + " 2\nENDATA");
  }
}

}  // namespace
}  // namespace zelkmodel::translate
