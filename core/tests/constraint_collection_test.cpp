/*
 * Tests the keyed collection of constraints and the ordered map type it is checked alongside. The
 * fixture supplies one environment, `make` builds a constraint over it, and `keys` reads back the
 * iteration order, so a typical test edits a collection and then compares its key list. The
 * failure tests look at the returned error and also at the contents left behind. The random-edit
 * test needs no environment: it drives the map and a plain vector with the same edits and compares
 * them as it goes.
 */
#include "zelkmodel/core/constraint_collection.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "zelkmodel/error/internal_fault.hpp"

namespace zelkmodel::core {
namespace {

// One environment with x, y (Real) and b (Binary), and constraints over it.
class ConstraintCollectionTest : public testing::Test {
 protected:
  // Must stay the first member: members are initialised in declaration order, and x, y and b are
  // inserted into it. They get the ids 0, 1 and 2, on which the dense samples and the error text
  // "0" below depend.
  ArcEnv env;
  VarRef x = env.insert("x", Vtype::Real, std::nullopt).value();
  VarRef y = env.insert("y", Vtype::Real, std::nullopt).value();
  VarRef b = env.insert("b", Vtype::Binary, std::nullopt).value();

  // sum of `vars` (coefficient 1) compared with `rhs`.
  Constraint make(std::initializer_list<VarId> vars, Comparator cmp = Comparator::Le,
                  double rhs = 1.0, std::optional<std::string> name = std::nullopt) {
    // The expression has offset 0, so `rhs` reaches the constraint unshifted. Without a name the
    // constraint gets an automatic one, which `add_constraint` may replace by a key.
    Linear lin;
    for (const VarId id : vars) lin.add(id, 1.0);
    return Constraint::create(Expression(env, 0.0, std::move(lin)), cmp, rhs, std::move(name))
        .value();
  }

  static std::vector<std::string> keys(const ConstraintCollection& cc) {
    std::vector<std::string> out;
    for (const auto& [key, c] : cc) out.push_back(key);
    return out;
  }
};

TEST_F(ConstraintCollectionTest, KeyPrecedence) {
  ConstraintCollection cc;
  ASSERT_TRUE(cc.add_constraint(make({x.id()})));  // automatic: c0
  ASSERT_TRUE(cc.add_constraint(make({y.id()}, Comparator::Le, 1, "own")));
  // A key passed to the call wins over the constraint's own name, so "own2" appears nowhere
  // afterwards.
  ASSERT_TRUE(cc.add_constraint(make({x.id()}, Comparator::Le, 1, "own2"), "given"));
  // The number is the count of entries held, not of automatic ones: three are present, so the key
  // is c3, although c1 and c2 were never given out.
  ASSERT_TRUE(cc.add_constraint(make({y.id()})));  // automatic: c3
  EXPECT_EQ(keys(cc), (std::vector<std::string>{"c0", "own", "given", "c3"}));
  // Adding rewrites the stored constraint: its name becomes the key and the automatic flag is
  // cleared, even where the collection made up the key.
  for (const auto& [key, c] : cc) {
    SCOPED_TRACE(key);
    EXPECT_EQ(c.name, key);
    EXPECT_FALSE(c.auto_name);
  }
}

TEST_F(ConstraintCollectionTest, FailedAdditionsLeaveTheCollectionUnchanged) {
  ConstraintCollection cc;
  ASSERT_TRUE(cc.add_constraint(make({x.id()})));
  ASSERT_TRUE(cc.add_constraint(make({x.id()})));
  ASSERT_TRUE(cc.add_constraint(make({x.id()})));
  // The additions gave c0, c1 and c2. Dropping c0 leaves two entries, so the count now leads to a
  // key that is still in use.
  ASSERT_TRUE(cc.remove_constraint("c0"));
  // The automatic key counts entries: c2 again.
  const Status dup = cc.add_constraint(make({y.id()}));
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error(), ZelkModelError(ErrorKind::DuplicateConstraintName, "c2"));

  // An explicit key has to pass the constraint name rule as well; a leading digit is refused.
  const Status bad = cc.add_constraint(make({y.id()}), "2nd");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), ErrorKind::ConstraintNameInvalid);

  // An explicit name taken later by the count.
  ConstraintCollection named;
  ASSERT_TRUE(named.add_constraint(make({x.id()}), "c1"));
  const Status taken = named.add_constraint(make({x.id()}));
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), ZelkModelError(ErrorKind::DuplicateConstraintName, "c1"));

  EXPECT_EQ(keys(cc), (std::vector<std::string>{"c1", "c2"}));
  EXPECT_EQ(keys(named), (std::vector<std::string>{"c1"}));
}

TEST_F(ConstraintCollectionTest, MissingKeys) {
  ConstraintCollection cc;
  ASSERT_TRUE(cc.add_constraint(make({x.id()}), "a"));
  const ZelkModelError missing(ErrorKind::NoConstraintForKey, "zz");
  EXPECT_EQ(cc.get("zz").error(), missing);
  EXPECT_EQ(cc.set_constraint("zz", make({y.id()})).error(), missing);
  EXPECT_EQ(cc.remove_constraint("zz").error(), missing);
  EXPECT_EQ(keys(cc), (std::vector<std::string>{"a"}));
  // operator[] returns the constraint itself and has no error to hand back, so a missing key
  // throws, where `get` reports it in its result.
  EXPECT_THROW((void)cc["zz"], error::InternalFault);
}

TEST_F(ConstraintCollectionTest, ReplacingAndRemovingKeepOrder) {
  ConstraintCollection cc;
  for (const char* name : {"a", "b", "c"}) ASSERT_TRUE(cc.add_constraint(make({x.id()}), name));

  // Stored unchanged: its own name and flag stay, the key keeps its place.
  const Constraint replacement = make({y.id()}, Comparator::Ge, 5);
  ASSERT_TRUE(cc.set_constraint("a", replacement));
  EXPECT_EQ(keys(cc), (std::vector<std::string>{"a", "b", "c"}));
  // After set_constraint a key and the name stored under it may differ, unlike after
  // add_constraint, which makes them the same.
  EXPECT_EQ(cc["a"].name, replacement.name);
  EXPECT_TRUE(cc["a"].auto_name);
  EXPECT_EQ(cc.get("a").value()->rhs, 5.0);

  // "b" exists and is overwritten in its second place; "d" is new and goes to the end.
  cc.insert_or_assign("b", make({y.id()}, Comparator::Eq, 2, "b"));
  cc.insert_or_assign("d", make({y.id()}, Comparator::Eq, 3, "d"));
  EXPECT_EQ(keys(cc), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(cc["b"].comparator, Comparator::Eq);

  ASSERT_TRUE(cc.remove_constraint("b"));
  EXPECT_EQ(keys(cc), (std::vector<std::string>{"a", "c", "d"}));
}

// Random additions, replacements and removals (enough to squeeze the holes out many times)
// leave the same entries in the same order as a plain vector erased in place.
TEST(OrderedNameMap, MatchesAnOrderPreservingVectorOnRandomEdits) {
  // A fixed seed repeats the same edits on each run, so a failing step can be reached again.
  std::mt19937 rng(11);
  internal::OrderedNameMap<int> map;
  std::vector<std::pair<std::string, int>> plain;
  // Captures the vector by reference, so each call searches its current state. The linear search
  // is affordable because at most 300 different keys occur.
  const auto find_plain = [&plain](const std::string& key) {
    return std::ranges::find(plain, key, &std::pair<std::string, int>::first);
  };
  for (int step = 0; step < 20000; ++step) {
    const std::string key = "k" + std::to_string(rng() % 300);
    const int value = static_cast<int>(rng() % 1000);
    // Any change to `plain` can invalidate this iterator, so each branch below makes its change as
    // the last use of it.
    const auto at = find_plain(key);
    // Two of the four outcomes can insert and the other two erase. Over 300 keys this settles at
    // about half of them present, so hits and misses both stay frequent.
    switch (rng() % 4) {
      case 0:
        // emplace reports whether it inserted and must leave the value of an existing key alone;
        // the vector is not touched in that case either.
        EXPECT_EQ(map.emplace(key, value), at == plain.end());
        if (at == plain.end()) plain.emplace_back(key, value);
        break;
      case 1:
        map.insert_or_assign(key, value);
        if (at == plain.end()) {
          plain.emplace_back(key, value);
        } else {
          at->second = value;
        }
        break;
      default:
        EXPECT_EQ(map.erase(key), at != plain.end());
        if (at != plain.end()) plain.erase(at);
        break;
    }
    ASSERT_EQ(map.size(), plain.size());
    // Walking the whole map at each step would be slow, so it is done every 97th step, and also
    // whenever fewer than three entries remain, to cover the empty and nearly empty map.
    if (step % 97 == 0 || map.size() < 3) {
      const std::vector<std::pair<std::string, int>> walked(map.begin(), map.end());
      ASSERT_EQ(walked, plain) << "step " << step;
    }
    // Looked up anew on both sides, since the edit may have moved or removed the entry.
    const auto found = map.find(key);
    ASSERT_EQ(found != map.end(), find_plain(key) != plain.end());
    if (found != map.end()) {
      EXPECT_EQ(found->second, find_plain(key)->second);
    }
  }
}

TEST_F(ConstraintCollectionTest, Listings) {
  const VarRef nb = env.insert_inverted(b).value();
  ConstraintCollection cc;
  ASSERT_TRUE(cc.add_constraint(make({y.id()}, Comparator::Le)));
  ASSERT_TRUE(cc.add_constraint(make({nb.id(), x.id()}, Comparator::Eq)));
  ASSERT_TRUE(cc.add_constraint(make({b.id(), y.id()}, Comparator::Le)));

  std::vector<VarId> ids;
  const std::vector<VarRef> vars = cc.vars().value();
  for (const VarRef& v : vars) ids.push_back(v.id());
  // Variables come in order of first appearance, not of id: y has id 1 and x has id 0. Each is
  // listed once, and b stands in the list while its twin nb does not, though the second constraint
  // was made from nb.
  EXPECT_EQ(ids, (std::vector<VarId>{y.id(), x.id(), b.id()}));
  // Each type is listed once: x and y share Real, and the twin adds no InvertedBinary. The
  // comparators below are reduced likewise, from Le, Eq, Le to Le, Eq.
  EXPECT_EQ(cc.vtypes().value(), (std::vector<Vtype>{Vtype::Real, Vtype::Binary}));
  EXPECT_EQ(cc.ctypes(), (std::vector<Comparator>{Comparator::Le, Comparator::Eq}));

  const ConstraintCollection empty;
  EXPECT_TRUE(empty.vars().value().empty());
  EXPECT_TRUE(empty.ctypes().empty());
}

TEST_F(ConstraintCollectionTest, ListingsReportRemovedVariables) {
  ConstraintCollection cc;
  ASSERT_TRUE(cc.add_constraint(make({x.id(), y.id()})));
  // The collection is not told of the removal. Its constraint still refers to id 0, and the
  // listings find out when they look that id up.
  env.remove(x);
  const ZelkModelError gone(ErrorKind::VariableNotExisting, "0");
  EXPECT_EQ(cc.vars().error(), gone);
  EXPECT_EQ(cc.vtypes().error(), gone);
}

TEST_F(ConstraintCollectionTest, SubstitutionStopsAtTheFirstError) {
  ConstraintCollection cc;
  ASSERT_TRUE(cc.add_constraint(make({x.id()}), "a"));
  const ArcEnv elsewhere;
  // The first id of a fresh environment is 0, the same as that of x, so only the environments tell
  // the two variables apart.
  const VarRef w = elsewhere.insert("w", Vtype::Real, std::nullopt).value();
  ASSERT_TRUE(cc.add_constraint(
      Constraint::create(Expression::from_var(w), Comparator::Le, 1, "b").value()));
  ASSERT_TRUE(cc.add_constraint(make({x.id()}), "c"));

  // With x := 3 y the constraint "a" becomes 3 y. "b" then fails on its foreign environment and
  // "c" is not reached. The change to "a" is not rolled back, so after an error the collection may
  // be partly substituted.
  const Status st = cc.substitute(x, Expression(env, 0.0, Linear::for_var(y.id(), 3.0)));
  EXPECT_EQ(st.error().kind(), ErrorKind::DifferentEnvironments);
  EXPECT_EQ(cc["a"].lhs.linear(y.id()), 3.0);
  EXPECT_EQ(cc["b"].lhs.linear(w.id()), 1.0);
  EXPECT_EQ(cc["c"].lhs.linear(x.id()), 1.0);
  EXPECT_EQ(cc["c"].lhs.linear(y.id()), 0.0);
}

TEST_F(ConstraintCollectionTest, EvaluationOnADenseSample) {
  ConstraintCollection cc;
  ASSERT_TRUE(cc.add_constraint(make({x.id()}, Comparator::Ge, 1), "z"));
  ASSERT_TRUE(cc.add_constraint(make({x.id(), y.id()}, Comparator::Eq, 3), "a"));
  // Values are indexed by variable id: x = 1, y = 1, b = 0. So "z" is 1 >= 1 and holds, while "a"
  // is 2 == 3 and does not.
  const std::vector<double> sample{1.0, 1.0, 0.0};
  const ConstraintResults results = cc.evaluate_sample_quick(sample).value();
  EXPECT_EQ(results, (ConstraintResults{{"z", true}, {"a", false}}));
  // The environment has three variables; a sample with one value is refused even though "z" alone
  // needs only x.
  const std::vector<double> too_short{1.0};
  EXPECT_EQ(cc.evaluate_sample_quick(too_short).error().kind(), ErrorKind::SampleIncorrectLength);
}

TEST_F(ConstraintCollectionTest, EqualitiesAndDeepClone) {
  ConstraintCollection ab;
  ASSERT_TRUE(ab.add_constraint(make({x.id()}), "a"));
  ASSERT_TRUE(ab.add_constraint(make({y.id()}), "b"));
  ConstraintCollection abc;
  ASSERT_TRUE(abc.add_constraint(make({y.id()}), "b"));
  ASSERT_TRUE(abc.add_constraint(make({x.id()}), "a"));
  ASSERT_TRUE(abc.add_constraint(make({x.id()}), "c"));

  // == asks whether each entry of the left side is in the right side, in whatever order, so it is
  // not symmetric: "c" is lacking in `ab`. equal_contents fails both ways here.
  EXPECT_TRUE(ab == abc);
  EXPECT_FALSE(abc == ab);
  EXPECT_FALSE(ab.equal_contents(abc));
  EXPECT_FALSE(abc.equal_contents(ab));

  const ConstraintCollection copy = abc.deep_clone(env.deep_clone());
  EXPECT_EQ(keys(copy), keys(abc));
  // The copy lives in a cloned environment with an identity of its own, which == takes into
  // account and equal_contents does not.
  EXPECT_FALSE(copy == abc);
  EXPECT_TRUE(copy.equal_contents(abc));
  EXPECT_TRUE(abc.equal_contents(copy));

  ConstraintCollection changed = abc;
  // Only the right side differs, 2 in place of 1; keys, names and comparators agree.
  ASSERT_TRUE(changed.set_constraint("c", make({x.id()}, Comparator::Le, 2, "c")));
  EXPECT_FALSE(changed.equal_contents(abc));
}

TEST_F(ConstraintCollectionTest, DebugForm) {
  ConstraintCollection cc;
  EXPECT_EQ(cc.debug(), "ConstraintCollection { data: {} }");
  ASSERT_TRUE(cc.add_constraint(make({x.id()}), "a"));
  EXPECT_EQ(cc.debug(), "ConstraintCollection { data: {\"a\": " + cc["a"].debug() + "} }");
}

}  // namespace
}  // namespace zelkmodel::core
