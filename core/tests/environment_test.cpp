/*
 * Tests the table of variables, the shared handle to it, and the watch that logs which
 * environments gain variables. The environment tests follow ids and names through inserts, twins,
 * removals and restores, and compare bulk or indexed operations with a simpler way to the same
 * result. The handle tests cover sharing, ordering and use from several threads. The watch tests
 * end with forks, where a child process reports through its exit status because its test failures
 * would not reach the parent.
 */
#include "zelkmodel/core/environment.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "zelkmodel/core/arc_env.hpp"
#include "zelkmodel/core/env_growth_watch.hpp"
#include "zelkmodel/core/internal/env_growth_notes.hpp"
#include "zelkmodel/core/var_ref.hpp"

namespace zelkmodel::core {
namespace {

// Unwraps an id that the test expects to get. A failure is recorded without ending the test, which
// goes on with id 0; the error is read only in that case, when the message is built.
VarId must(const Result<VarId>& r) {
  EXPECT_TRUE(r.has_value()) << r.error().display();
  return r.value_or(0);
}

// Names in table order, which lets tests check order and contents in one comparison.
std::vector<std::string> names_of(const Environment& env) {
  std::vector<std::string> out;
  for (const Variable& v : env.records()) out.push_back(v.name.str());
  return out;
}

TEST(Environment, IdsComeFromOneProcessCounter) {
  const Environment a;
  const Environment b;
  // Compared with the previous id and not with fixed numbers, since the counter runs through the
  // whole process. Cloning takes a new id as well.
  EXPECT_EQ(b.id(), a.id() + 1);
  const Environment c = a.deep_clone();
  EXPECT_EQ(c.id(), b.id() + 1);
}

TEST(Environment, InsertHandsOutIdsOnceAndChangesNothingOnFailure) {
  Environment env;
  EXPECT_EQ(must(env.insert("x", Vtype::Binary, std::nullopt)), 0u);
  EXPECT_EQ(must(env.insert("y", Vtype::Binary, std::nullopt)), 1u);
  EXPECT_EQ(must(env.insert("z", Vtype::Binary, std::nullopt)), 2u);

  // Three refusals for three reasons: a taken name, a malformed name, and bounds on a Spin. Even a
  // LazyBounds with nothing set counts as bounds there. None of them may use up an id, so the next
  // one stays 3.
  const Result<VarId> dup = env.insert("x", Vtype::Spin, std::nullopt);
  ASSERT_FALSE(dup.has_value());
  EXPECT_EQ(dup.error().display(), "variable exists: x");
  const Result<VarId> bad = env.insert("1x", Vtype::Binary, std::nullopt);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind(), ErrorKind::VariableNameInvalid);
  const Result<VarId> bounds = env.insert("w", Vtype::Spin, LazyBounds{});
  ASSERT_FALSE(bounds.has_value());
  EXPECT_EQ(bounds.error().kind(), ErrorKind::InvalidBounds);
  EXPECT_EQ(env.next_id(), 3u);
  EXPECT_EQ(env.size(), 3u);
  EXPECT_FALSE(env.contains("w"));

  // The name y becomes free again but the id 1 does not: the new y gets id 3 and goes to the end
  // of the table.
  env.remove(1);
  EXPECT_EQ(must(env.insert("y", Vtype::Real, std::nullopt)), 3u);
  EXPECT_EQ(names_of(env), (std::vector<std::string>{"x", "z", "y"}));
  EXPECT_EQ(env.size(), 3u);
  const Result<const Variable*> gone = env.get(1);
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().display(), "variable does not exist: 1");
  // The fallback value differs from the expected one, so a failed lookup shows up as a mismatch.
  EXPECT_EQ(env.lookup("y").value_or(99), 3u);
  EXPECT_EQ(env.vtype_of("y").value_or(Vtype::Binary), Vtype::Real);
  EXPECT_EQ(env.lookup("q").error().display(), "variable does not exist: q");
}

TEST(Environment, NameRule) {
  // Parentheses are accepted besides the characters that the second message names.
  const char* ok[] = {"x(1,2)", "A_1,b", "a9", "Z"};
  for (const char* n : ok) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(name_rule_violation(n).has_value());
  }
  struct Bad {
    std::string name;
    bool first_message;
  };
  // The flag selects the expected message: a bad or missing first character, or a bad later one.
  // Letters outside ASCII are refused here, though constraint names may have them. A leading ~ is
  // refused too, so insert cannot take a name of the form that twins get.
  const Bad bad[] = {{"", true},     {"1x", true},         {"_x", true},
                     {"~x", true},   {"x-y", false},       {"x y", false},
                     {"x.y", false}, {"x\xc3\xa9", false}, {"\xc3\xa9", true}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    Environment env;
    const Result<VarId> r = env.insert(b.name, Vtype::Binary, std::nullopt);
    ASSERT_FALSE(r.has_value());
    const std::string want =
        "variable name '" + b.name + "' invalid: " +
        (b.first_message ? "must start with an alphabetic character."
                         : "must only contain alphanumeric characters, '_' or ','");
    EXPECT_EQ(r.error().display(), want);
    EXPECT_EQ(r.error().name(), b.name);
    EXPECT_EQ(env.next_id(), 0u);
  }
}

TEST(Environment, InsertWithFallback) {
  Environment env;
  must(env.insert("x", Vtype::Binary, std::nullopt));
  // The default code is the Sqids code of the holder's id, 0.
  const VarId a = must(env.insert_with_fallback("x", Vtype::Binary, std::nullopt, std::nullopt));
  EXPECT_EQ(env[a].name.str(), "x_bM");
  // An empty list of numbers gives an empty code, so the fallback name is just "x_". The next call
  // finds both x and x_ taken and fails with the fallback name in its error; there is no second
  // fallback.
  const std::vector<std::uint64_t> none;
  const VarId b = must(env.insert_with_fallback("x", Vtype::Real, std::nullopt, none));
  EXPECT_EQ(env[b].name.str(), "x_");
  const Result<VarId> c = env.insert_with_fallback("x", Vtype::Real, std::nullopt, none);
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().display(), "variable exists: x_");
  // A malformed name is no clash, so it fails directly without a fallback being tried.
  const Result<VarId> d = env.insert_with_fallback("1x", Vtype::Real, std::nullopt, none);
  EXPECT_EQ(d.error().kind(), ErrorKind::VariableNameInvalid);
  // The fallback applies only on a clash; a free name is used as it stands.
  const VarId e = must(env.insert_with_fallback("q", Vtype::Real, std::nullopt, none));
  EXPECT_EQ(env[e].name.str(), "q");
}

TEST(Environment, InvertedTwins) {
  Environment env;
  const VarId b = must(env.insert("b", Vtype::Binary, std::nullopt));
  const VarId s = must(env.insert("s", Vtype::Spin, std::nullopt));
  must(env.insert("r", Vtype::Real, std::nullopt));
  must(env.insert("t", Vtype::Real, std::nullopt));
  // The twin takes the next id, as an ordinary insert would: b, s, r and t hold 0 to 3. The link
  // is set on both records.
  const VarId twin = must(env.insert_inverted(b));
  EXPECT_EQ(twin, 4u);
  EXPECT_EQ(env[twin].name.str(), "~b");
  EXPECT_EQ(env[twin].vtype, Vtype::InvertedBinary);
  EXPECT_EQ(env[twin].bounds, (Bounds{Bound::bounded(0), Bound::bounded(1)}));
  EXPECT_EQ(env[twin].inverted, b);
  EXPECT_EQ(env[b].inverted, twin);

  // A variable has at most one twin, and only a plain Binary can get one, so a twin has no twin of
  // its own beyond the variable it came from.
  EXPECT_EQ(env.insert_inverted(b).error().display(), "variable exists: ~b");
  EXPECT_EQ(env.insert_inverted(s).error().display(),
            "invalid inversion: vtype Spin cannot be inverted");
  EXPECT_EQ(env.insert_inverted(twin).error().display(),
            "invalid inversion: vtype InvertedBinary cannot be inverted");

  // Removal does not touch the partner. The twin stays and its link still holds the id of b, which
  // no longer resolves, so code that follows the link must handle a missing variable.
  env.remove(b);
  EXPECT_EQ(env[twin].inverted, b);
}

TEST(Environment, StructuralEquality) {
  Environment env;
  must(env.insert("x", Vtype::Binary, std::nullopt));
  EXPECT_EQ(env, env);
  const Environment copy = env.deep_clone();
  // The environment's own id is part of equality, so a clone differs from its source although the
  // records and the next id agree.
  EXPECT_FALSE(copy == env);
  EXPECT_EQ(copy.records()[0], env.records()[0]);
  EXPECT_EQ(copy.next_id(), env.next_id());
  // One NaN bound makes its record unequal to itself, and with it the whole environment.
  must(env.insert("r", Vtype::Real, LazyBounds{Bound::bounded(std::nan("")), std::nullopt}));
  EXPECT_FALSE(env == env);
}

TEST(Environment, ManyInsertsAndRemovalsKeepBothIndexes) {
  Environment env;
  constexpr int kN = 5000;
  for (int i = 0; i < kN; ++i) must(env.insert("v" + std::to_string(i), Vtype::Real, std::nullopt));
  // Removes the ids 0, 3, 6 and so on, so that the remaining ids no longer match their positions
  // in the table.
  for (int i = 0; i < kN; i += 3) env.remove(static_cast<VarId>(i));
  for (int i = 0; i < kN; ++i) {
    const std::string name = "v" + std::to_string(i);
    SCOPED_TRACE(name);
    const bool kept = i % 3 != 0;
    // Looked up by name and then by id, since a removal has to update both indexes.
    ASSERT_EQ(env.find_id(name).has_value(), kept);
    ASSERT_EQ(env.find(static_cast<VarId>(i)) != nullptr, kept);
    if (kept) {
      ASSERT_EQ(env[static_cast<VarId>(i)].name.str(), name);
    }
  }
  // v0 was removed, so its name can be used again, but with the next new id, 5000.
  EXPECT_EQ(must(env.insert("v0", Vtype::Real, std::nullopt)), static_cast<VarId>(kN));
}

// Removing a random batch at once leaves what removing its ids one by one leaves: the same
// records in the same order, the same name and id lookups, the same next id.
TEST(Environment, BatchRemovalMatchesOneByOne) {
  std::mt19937 rng(5);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    Environment batch;
    const int n = 1 + static_cast<int>(rng() % 300);
    for (int i = 0; i < n; ++i) {
      const VarId id = must(batch.insert("v" + std::to_string(i), Vtype::Binary, std::nullopt));
      // About a quarter of the variables get a twin, so batches can hit both, one or neither of a
      // linked pair.
      if (rng() % 4 == 0) must(batch.insert_inverted(id));
    }
    std::vector<VarId> gone(batch.ids().begin(), batch.ids().end());
    std::ranges::shuffle(gone, rng);
    // After the shuffle this keeps a random part in random order, from no ids at all to the whole
    // table.
    gone.resize(rng() % (gone.size() + 1));
    std::vector<std::string> gone_names;
    // The names have to be collected now, because the records are gone after the removal.
    for (const VarId id : gone) gone_names.push_back(batch[id].name.str());
    // Cloned before the batch removal, so both ways start from the same table.
    Environment single = batch.deep_clone();
    batch.remove_many(gone);
    for (const VarId id : gone) single.remove(id);

    EXPECT_TRUE(std::ranges::equal(batch.ids(), single.ids()));
    EXPECT_TRUE(std::ranges::equal(batch.records(), single.records()));
    EXPECT_EQ(batch.next_id(), single.next_id());
    // Runs over every id handed out, including the removed ones, so an index entry left behind
    // would be noticed.
    for (VarId id = 0; id < batch.next_id(); ++id) {
      ASSERT_EQ(batch.find(id) != nullptr, single.find(id) != nullptr) << id;
      if (const Variable* v = single.find(id)) {
        EXPECT_EQ(batch.find_id(v->name.view()), std::optional<VarId>(id));
      }
    }
    for (const std::string& name : gone_names) EXPECT_FALSE(batch.contains(name)) << name;
    EXPECT_EQ(must(batch.insert("fresh", Vtype::Real, std::nullopt)), single.next_id());
  }
}

TEST(ArcEnv, SortByIdIsStableAndReportsUnknownNames) {
  ArcEnv env;
  ASSERT_TRUE(env.insert("x", Vtype::Binary, std::nullopt));
  ASSERT_TRUE(env.insert("y", Vtype::Binary, std::nullopt));
  ASSERT_TRUE(env.insert("z", Vtype::Binary, std::nullopt));
  EXPECT_EQ(env.sort({"z", "x", "y"}).value(), (std::vector<std::string>{"x", "y", "z"}));
  // Repeated names are kept and not merged: the output has as many names as the input. One unknown
  // name, as below, fails the call as a whole.
  EXPECT_EQ(env.sort({"x", "y", "x"}).value(), (std::vector<std::string>{"x", "x", "y"}));
  const auto bad = env.sort({"x", "nope"});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().display(), "variable does not exist: nope");
}

TEST(ArcEnv, ContentEqualityIsOneWay) {
  ArcEnv a;
  ArcEnv b;
  ASSERT_TRUE(a.insert("x", Vtype::Binary, std::nullopt));
  ASSERT_TRUE(b.insert("x", Vtype::Binary, std::nullopt));
  ASSERT_TRUE(b.insert("w", Vtype::Real, std::nullopt));
  // The question is whether each variable of the left side has an equal one in the right side. The
  // extra w in b therefore matters only when b is on the left, and an empty environment matches
  // any other.
  EXPECT_TRUE(a.equal_contents(b));
  EXPECT_FALSE(b.equal_contents(a));
  EXPECT_TRUE(ArcEnv().equal_contents(a));
  EXPECT_TRUE(a.equal_contents(a));

  ArcEnv spin;
  ASSERT_TRUE(spin.insert("x", Vtype::Spin, std::nullopt));
  EXPECT_FALSE(a.equal_contents(spin));
  ArcEnv bounded;
  // Only the lower bound is given; the empty braces leave the upper one unset. The two
  // environments differ in nothing but that bound.
  ASSERT_TRUE(bounded.insert("x", Vtype::InvertedBinary, LazyBounds{Bound::bounded(0.5), {}}));
  ArcEnv other;
  ASSERT_TRUE(other.insert("x", Vtype::InvertedBinary, std::nullopt));
  EXPECT_FALSE(bounded.equal_contents(other));

  ArcEnv nan;
  ASSERT_TRUE(nan.insert("r", Vtype::Real, LazyBounds{Bound::bounded(std::nan("")), {}}));
  // NaN again: the variable does not match itself, so even the same handle compares as different.
  EXPECT_FALSE(nan.equal_contents(nan));

  const ArcEnv copy = b.deep_clone();
  // A new identity, yet equal contents in both directions.
  EXPECT_NE(copy.id(), b.id());
  EXPECT_TRUE(copy.equal_contents(b));
  EXPECT_TRUE(b.equal_contents(copy));
  EXPECT_EQ(copy.len(), 2u);
}

TEST(ArcEnv, VarsInTableOrderAndHandlesShare) {
  ArcEnv env;
  // Copying a handle shares the table instead of cloning it, so inserts and removals through `env`
  // show up here. `same` is the check for a shared table.
  const ArcEnv alias = env;
  ASSERT_TRUE(env.insert("x", Vtype::Binary, std::nullopt));
  const VarRef y = env.insert("y", Vtype::Binary, std::nullopt).value();
  ASSERT_TRUE(alias.contains("y"));
  ASSERT_TRUE(env.insert_inverted(y));
  std::vector<std::string> names;
  for (const VarRef& v : alias.vars()) names.push_back(v.name().value());
  EXPECT_EQ(names, (std::vector<std::string>{"x", "y", "~y"}));
  // Removes y alone; x and the twin ~y are left.
  env.remove(y);
  EXPECT_EQ(alias.len(), 2u);
  EXPECT_TRUE(alias.same(env));
  EXPECT_EQ(alias.lookup("y").error().display(), "variable does not exist: y");
}

TEST(ArcEnv, NestedReadsAndWritersFromOtherThreads) {
  ArcEnv env;
  {
    const ArcEnv::ReadGuard outer = env.read();
    const ArcEnv::ReadGuard inner = env.read();  // must not block
    EXPECT_EQ(inner->size(), 0u);
  }
  // Other threads take turns, as the interpreter lock makes them: the lock never waits.
  std::mutex turns;
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&env, &turns, t] {
      for (int i = 0; i < 500; ++i) {
        const std::lock_guard<std::mutex> turn(turns);
        // Thread number and index make each name unique, so no insert can clash and the total must
        // be 4 * 500 = 2000. The last id handed out shows that none was lost or given twice.
        ASSERT_TRUE(env.insert("t" + std::to_string(t) + "_" + std::to_string(i), Vtype::Real,
                               std::nullopt));
        (void)env.len();
      }
    });
  }
  // The threads use `env` and `turns` by reference, so they must have ended before the totals are
  // read and before those go out of scope.
  for (std::thread& w : writers) w.join();
  EXPECT_EQ(env.len(), 2000u);
  EXPECT_EQ(env.read()->next_id(), 2000u);
}

}  // namespace
}  // namespace zelkmodel::core

namespace zelkmodel::core {
namespace {

// Makes a record outside any environment. It does not apply the name rule of insert: "1a" gets
// through in the test below.
Variable record(const char* name, Vtype vtype) {
  return Variable::create(name, vtype, std::nullopt).value();
}

TEST(Environment, RestoreSortsByIdAndKeepsTheNextIdAboveEveryId) {
  std::vector<std::pair<VarId, Variable>> records;
  records.emplace_back(3, record("c", Vtype::Real));
  records.emplace_back(0, record("1a", Vtype::Binary));
  // The records arrive as ids 3 and 0 and come out sorted. The name "1a" is kept as stored, and
  // with no next id given it becomes 3 + 1 = 4.
  const Environment env = Environment::restore(std::move(records), std::nullopt).value();
  EXPECT_EQ(names_of(env), (std::vector<std::string>{"1a", "c"}));
  EXPECT_EQ(env.next_id(), 4u);
  EXPECT_EQ(env.lookup("c").value(), 3u);
  EXPECT_EQ(env.find(1), nullptr);

  std::vector<std::pair<VarId, Variable>> one;
  one.emplace_back(1, record("x", Vtype::Binary));
  // A given next id is a minimum: 10 is kept, but 1 is already held by x and is raised to 2.
  EXPECT_EQ(Environment::restore(one, 10).value().next_id(), 10u);
  EXPECT_EQ(Environment::restore(one, 1).value().next_id(), 2u);
  EXPECT_EQ(Environment::restore({}, std::nullopt).value().next_id(), 0u);
}

TEST(Environment, RestoreRefusesDuplicates) {
  std::vector<std::pair<VarId, Variable>> ids;
  ids.emplace_back(1, record("x", Vtype::Binary));
  ids.emplace_back(1, record("y", Vtype::Binary));
  EXPECT_EQ(Environment::restore(ids, std::nullopt).error().display(),
            "decoding failed: duplicate variable id 1");
  std::vector<std::pair<VarId, Variable>> names;
  names.emplace_back(1, record("x", Vtype::Binary));
  names.emplace_back(2, record("x", Vtype::Binary));
  EXPECT_EQ(Environment::restore(names, std::nullopt).error().display(),
            "decoding failed: duplicate variable name x");
  std::vector<std::pair<VarId, Variable>> top;
  // The next id must lie above every stored one, and a 32-bit id has no room above this value.
  top.emplace_back(UINT32_MAX, record("x", Vtype::Binary));
  EXPECT_EQ(Environment::restore(top, std::nullopt).error().kind(), ErrorKind::Decoding);
}

// Lookups by id agree with the table whether the ids are contiguous (positions are ids) or
// not: after insertions, twins, removals and restores, including ids past the next one.
TEST(Environment, FindAgreesWithTheTable) {
  std::mt19937 rng(11);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    Environment env;
    const int n = static_cast<int>(rng() % 200);
    for (int i = 0; i < n; ++i) {
      const VarId id = must(env.insert("v" + std::to_string(i), Vtype::Binary, std::nullopt));
      if (rng() % 5 == 0) must(env.insert_inverted(id));
    }
    // Rounds with remainder 1 open a gap by removing one variable. The size check comes first
    // because n may be 0, and a remainder by zero is undefined.
    if (round % 4 == 1 && env.size() > 0) env.remove(env.ids()[rng() % env.size()]);
    if (round % 4 >= 2) {
      // Restored data: contiguous ids, or with a gap, and a next id above the last one.
      std::vector<std::pair<VarId, Variable>> records;
      // In rounds with remainder 3 ids from `gap` upwards move up by one. With gap 1, the ids 0,
      // 1, 2 become 0, 2, 3; a gap equal to the size moves nothing and leaves them contiguous.
      const VarId gap = round % 4 == 3 ? static_cast<VarId>(rng() % (env.size() + 1)) : 0;
      for (std::size_t p = 0; p < env.size(); ++p) {
        const VarId id = env.ids()[p] + (env.ids()[p] >= gap && round % 4 == 3 ? 1 : 0);
        records.emplace_back(id, env.records()[p]);
      }
      std::optional<VarId> next;
      // May be too low on purpose: after a shift the last id equals the size, and the same number
      // given as next id has to be raised by restore.
      if (rng() % 2 == 0) next = static_cast<VarId>(env.size() + rng() % 3);
      env = Environment::restore(std::move(records), next).value();
    }
    // Three places beyond the next id, initially null, so lookups past the end are tested as well.
    std::vector<const Variable*> want(env.next_id() + 3, nullptr);
    // The comparison is by address: find has to return the record inside the table, not merely an
    // equal one. The pointers stay usable because the environment is not changed any more in this
    // round.
    for (std::size_t p = 0; p < env.size(); ++p) want[env.ids()[p]] = &env.records()[p];
    for (VarId id = 0; id < want.size(); ++id) ASSERT_EQ(env.find(id), want[id]) << id;
  }
}

// A watch takes the id of each environment once per variable it gains while the watch lives,
// in order: inserts, a fallback's retry and twins; not failed inserts, removals, copies,
// restores, nor what happened before it began or was taken already.
TEST(EnvGrowthWatch, NotesEachVariableGainedWhileItLives) {
  Environment a;
  Environment b;
  // Inserted before the watch begins, so it must not be reported.
  must(a.insert("x", Vtype::Binary, std::nullopt));
  EnvGrowthWatch watch;
  std::vector<std::uint64_t> ids;
  EXPECT_FALSE(watch.pending());
  EXPECT_TRUE(watch.take(ids));
  EXPECT_TRUE(ids.empty());

  EXPECT_FALSE(a.insert("x", Vtype::Binary, std::nullopt).has_value());
  EXPECT_FALSE(a.insert("1x", Vtype::Binary, std::nullopt).has_value());
  a.remove(0);
  const Environment copy = a.deep_clone();
  std::vector<std::pair<VarId, Variable>> records;
  records.emplace_back(0, record("r", Vtype::Binary));
  EXPECT_TRUE(Environment::restore(std::move(records), std::nullopt).has_value());
  EXPECT_FALSE(watch.pending());

  const VarId y = must(b.insert("y", Vtype::Binary, std::nullopt));
  // The name y is free in `a`, whatever `b` holds, so this inserts plainly. The next call clashes
  // and retries under the fallback name, which must be logged once and not once per attempt.
  must(a.insert_with_fallback("y", Vtype::Binary, std::nullopt, std::nullopt));
  must(a.insert_with_fallback("y", Vtype::Binary, std::nullopt, std::nullopt));  // y_{code}
  must(b.insert_inverted(y));
  EXPECT_TRUE(watch.pending());
  EXPECT_TRUE(watch.take(ids));
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{b.id(), a.id(), a.id(), b.id()}));
  EXPECT_FALSE(watch.pending());

  // Begins after the outer watch has taken its notes, so both have only z ahead of them. Each
  // keeps its own place in the log: the inner take does not use up what the outer one reads below.
  EnvGrowthWatch inner;  // a second watch reads from where it began
  must(a.insert("z", Vtype::Binary, std::nullopt));
  std::vector<std::uint64_t> inner_ids;
  EXPECT_TRUE(inner.take(inner_ids));
  EXPECT_EQ(inner_ids, (std::vector<std::uint64_t>{a.id()}));
  ids.clear();
  EXPECT_TRUE(watch.take(ids));
  EXPECT_EQ(ids, inner_ids);
}

TEST(EnvGrowthWatch, ALaterWatchSeesNothingFromBeforeIt) {
  Environment a;
  {
    EnvGrowthWatch first;
    must(a.insert("x", Vtype::Binary, std::nullopt));
  }
  // Between the watches no one listens. Neither this variable nor x from the first watch may turn
  // up in the later one.
  must(a.insert("y", Vtype::Binary, std::nullopt));  // no watch
  EnvGrowthWatch later;
  EXPECT_FALSE(later.pending());
  must(a.insert("z", Vtype::Binary, std::nullopt));
  std::vector<std::uint64_t> ids;
  EXPECT_TRUE(later.take(ids));
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{a.id()}));
}

// A thread that holds a watch from construction to destruction, as a thread sits in Python
// code that a conversion called back.
class WatchingThread {
 public:
  // Returns only when the other thread's watch exists, so a test can count on it from the next
  // statement on.
  WatchingThread() : thread_([this] { watch(); }) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return watching_; });
  }
  ~WatchingThread() {
    {
      // The inner scope gives the mutex back before the join. The thread needs it to wake from its
      // wait, so joining with the mutex held would hang.
      const std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

 private:
  void watch() {
    // Created before `watching_` is set, so whoever sees the flag knows the watch is counted. As a
    // local it ends when the thread function returns, before the join completes.
    const EnvGrowthWatch watch;
    std::unique_lock lock(mutex_);
    watching_ = true;
    changed_.notify_all();
    // The condition is tested before sleeping and after each wake-up, so a release that came early
    // or a spurious wake-up does no harm.
    changed_.wait(lock, [this] { return released_; });
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool watching_ = false;
  bool released_ = false;
  // Declared last because the thread starts during initialisation and uses the mutex, the
  // condition variable and both flags at once.
  std::thread thread_;
};

// The exit status of `work` run in a child of fork; -1 when the child did not exit, as when
// the alarm ends one stuck on a lock.
template <class Work>
int exit_status_in_child(Work work) {
  const pid_t pid = fork();
  if (pid == 0) {
    // The default action of the alarm signal ends the process, which counts as not having exited,
    // so a hang turns into -1 instead of blocking the test run.
    alarm(30);
    // Leaves without exit handlers, static destructors or flushing copied output buffers, so the
    // child does not go on as a second test program.
    _exit(work());
  }
  int status = 0;
  // A failed fork must be ruled out first, since waitpid with -1 would wait for any child.
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::uint32_t watches_alive() {
  // Relaxed is enough to read the number: the mutex handshake in WatchingThread already orders the
  // other thread's start before this.
  return internal::env_growth_watches.load(std::memory_order_relaxed);
}

// The other thread's watch never ends in the child: were it counted, every variable the child
// gains would be logged for good.
TEST(EnvGrowthWatch, AForkedChildForgetsTheWatchesOfOtherThreads) {
  Environment a;
  const WatchingThread other;
  // Only the forking thread exists in the child, so the other watch has to be dropped from the
  // count there. Each failed step returns its own number, which shows in the parent's comparison.
  const int status = exit_status_in_child([&a] {
    if (watches_alive() != 0) return 1;
    {
      // Scoped so that it ends before the last check, which expects the count back at 0.
      EnvGrowthWatch own;
      if (!a.insert("x", Vtype::Binary, std::nullopt)) return 2;
      std::vector<std::uint64_t> ids;
      if (!own.take(ids) || ids != std::vector<std::uint64_t>{a.id()}) return 3;
    }
    return watches_alive() == 0 ? 0 : 4;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(watches_alive(), 1u);  // the parent's count is the parent's
}

// Fork called from code that a watching caller called back: its watch goes on in the child and
// ends there without taking the count below zero.
TEST(EnvGrowthWatch, AWatchOfTheForkingThreadGoesOnInTheChild) {
  Environment a;
  const WatchingThread other;
  // Held in an optional so that the child can end the watch in the middle of its work by a reset.
  std::optional<EnvGrowthWatch> own(std::in_place);
  must(a.insert("x", Vtype::Binary, std::nullopt));
  const int status = exit_status_in_child([&a, &own] {
    // The parent counts two watches; the child keeps the one of its own thread and drops the
    // other.
    if (watches_alive() != 1) return 1;
    if (!a.insert("y", Vtype::Binary, std::nullopt)) return 2;
    std::vector<std::uint64_t> ids;
    // The first id is for x, noted before the fork and still pending; the second is for y,
    // inserted in the child.
    if (!own->take(ids) || ids != std::vector<std::uint64_t>{a.id(), a.id()}) return 3;
    own.reset();
    if (watches_alive() != 0) return 4;
    const EnvGrowthWatch later;
    // A new watch must bring the count from 0 to 1; a count that had gone below zero would show
    // here.
    return watches_alive() == 1 ? 0 : 5;
  });
  EXPECT_EQ(status, 0);
  std::vector<std::uint64_t> ids;
  EXPECT_TRUE(own->take(ids));
  // The child worked on its own copy of the memory, so the parent sees x and not y.
  EXPECT_EQ(ids, std::vector<std::uint64_t>{a.id()});
}

// Another thread takes and leaves the log's lock without pause while the main thread forks:
// a child that inherited it taken would hang at its first watch.
TEST(EnvGrowthWatch, AForkedChildNeverFindsTheLogLockTaken) {
  std::atomic<bool> stop{false};
  std::thread busy([&stop] {
    while (!stop.load(std::memory_order_relaxed)) {
      const EnvGrowthWatch watch;
      Environment env;
      must(env.insert("x", Vtype::Binary, std::nullopt));
    }
  });
  // The lock is taken at the moment of a fork only by chance, hence many tries. The loop ends at
  // the first failure because a stuck child costs the full alarm time.
  for (int fork_count = 0; fork_count < 20 && !HasFailure(); ++fork_count) {
    SCOPED_TRACE(fork_count);
    EXPECT_EQ(exit_status_in_child([] {
                const EnvGrowthWatch watch;
                Environment env;
                return env.insert("x", Vtype::Binary, std::nullopt) ? 0 : 1;
              }),
              0);
  }
  // The thread loops until it sees the flag, and it must be joined before `stop` and the thread
  // object are destroyed.
  stop.store(true, std::memory_order_relaxed);
  busy.join();
}

}  // namespace
}  // namespace zelkmodel::core
