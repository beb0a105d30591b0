/*
 * Tests a cache of analysis results keyed by name: the order of its entries, and what moves to its
 * history on replacement, merging and invalidation. MaxBias values act as labels that tell one
 * element from another and are read back through bias(). The last test counts live handles on a
 * fake object to show how many references copying, clone_attached and merging take.
 */
#include "zelkmodel/transform/analysis_cache.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zelkmodel::transform {
namespace {

std::vector<std::string> names_of(const AnalysisCache& cache) {
  std::vector<std::string> names;
  for (const auto& [name, element] : cache) names.push_back(name);
  return names;
}

// A null element or one of another type fails the test and yields -1.0, which no test stores, so
// the caller's comparison fails too instead of following a null pointer.
double bias(const AnalysisCacheElement* element) {
  EXPECT_NE(element, nullptr);
  const auto* b = element ? std::get_if<MaxBias>(element) : nullptr;
  EXPECT_NE(b, nullptr);
  return b ? b->val : -1.0;
}

AnalysisCache abc() {
  AnalysisCache cache;
  cache.insert("a", MaxBias{1.0});
  cache.insert("b", MaxBias{2.0});
  cache.insert("c", MaxBias{3.0});
  return cache;
}

TEST(AnalysisCache, ReplacingKeepsPositionAndRecordsTheOldElement) {
  AnalysisCache cache;
  cache.insert("a", MaxBias{1.0});
  cache.insert("b", MaxBias{2.0});
  cache.insert("a", MaxBias{3.0});
  EXPECT_EQ(names_of(cache), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(bias(cache.get("a")), 3.0);
  ASSERT_EQ(cache.history().size(), 1u);
  EXPECT_EQ(cache.history()[0].name, "a");
  EXPECT_EQ(bias(&cache.history()[0].element), 1.0);
  // Replaced and invalidated elements share one history; this flag tells them apart.
  EXPECT_FALSE(cache.history()[0].invalidated);
}

TEST(AnalysisCache, GetMatchesNamesByteForByte) {
  AnalysisCache cache = abc();
  EXPECT_EQ(cache.get("A"), nullptr);
  EXPECT_EQ(cache.get("a "), nullptr);
  EXPECT_EQ(bias(cache.get("a")), 1.0);
}

TEST(AnalysisCache, InsertFromKeepsOldPositionsAndAppendsNewNames) {
  AnalysisCache cache = abc();
  AnalysisCache other = cache;
  other.insert("c", MaxBias{30.0});  // replaced in `other`: its history is not carried over
  other.insert("d", MaxBias{4.0});
  cache.insert_from(std::move(other));
  EXPECT_EQ(names_of(cache), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(bias(cache.get("c")), 30.0);
  // The entries a and b are recorded although their values did not change. The 3.0 that `other`
  // had in its own history would have made a fourth record.
  ASSERT_EQ(cache.history().size(), 3u);  // one per old entry
  EXPECT_EQ(cache.history()[2].name, "c");
  EXPECT_EQ(bias(&cache.history()[2].element), 3.0);
}

TEST(AnalysisCache, InvalidateRemovesIntoHistoryAndSkipsUnknownNames) {
  AnalysisCache cache = abc();
  cache.invalidate(std::vector<std::string>{"b", "x"});
  EXPECT_EQ(names_of(cache), (std::vector<std::string>{"a", "c"}));
  // The unknown name x leaves no record, so only b is counted.
  ASSERT_EQ(cache.history().size(), 1u);
  EXPECT_EQ(cache.history()[0].name, "b");
  EXPECT_TRUE(cache.history()[0].invalidated);
  EXPECT_EQ(bias(&cache.history()[0].element), 2.0);
}

TEST(AnalysisCache, HistoryOfANameIsNewestFirst) {
  AnalysisCache cache = abc();
  cache.insert("a", MaxBias{10.0});
  cache.insert("b", MaxBias{20.0});
  cache.insert("a", MaxBias{100.0});
  cache.invalidate(std::vector<std::string>{"a"});
  const auto history = cache.get_history("a");
  // Three elements of a left the cache: 1.0 and 10.0 by replacement, then 100.0 by invalidation.
  // The replaced b is in the history as well but is filtered out by name.
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(bias(history[0].element), 100.0);
  EXPECT_TRUE(history[0].invalidated);
  EXPECT_EQ(bias(history[1].element), 10.0);
  EXPECT_EQ(bias(history[2].element), 1.0);
  EXPECT_FALSE(history[2].invalidated);
  EXPECT_TRUE(cache.get_history("x").empty());
}

TEST(AnalysisCache, IntoIterMovesEntriesOutInOrder) {
  // The cache is a temporary that is gone after this statement, so the entries checked below have
  // to own their elements.
  auto entries = abc().into_iter();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].first, "a");
  EXPECT_EQ(entries[2].first, "c");
  EXPECT_EQ(bias(&entries[2].second), 3.0);
}

// Counts the references it holds on a pretend object, and which path made each.
struct FakeObject {
  int refs = 0;
  int attached_clones = 0;
  int locked_clones = 0;
};

class FakeHandle final : public OpaqueHandle {
 public:
  // Both clone methods come through this constructor, so refs equals the number of live handles.
  explicit FakeHandle(std::shared_ptr<FakeObject> object) : object_(std::move(object)) {
    ++object_->refs;
  }
  ~FakeHandle() override { --object_->refs; }
  std::unique_ptr<OpaqueHandle> clone() const override {
    ++object_->attached_clones;
    return std::make_unique<FakeHandle>(object_);
  }
  // Counted apart from clone(), so the test can tell which path a copy took: this one raises
  // locked_clones, while clone() raises attached_clones.
  std::unique_ptr<OpaqueHandle> clone_attached() const override {
    ++object_->locked_clones;
    return std::make_unique<FakeHandle>(object_);
  }
  const FakeObject* object() const { return object_.get(); }

 private:
  std::shared_ptr<FakeObject> object_;
};

TEST(AnalysisCache, CopiesOfPyElementsTakeOneReferenceEach) {
  auto object = std::make_shared<FakeObject>();
  {
    AnalysisCache cache;
    cache.insert("py", OpaqueObject(std::make_unique<FakeHandle>(object)));
    cache.insert("py", OpaqueObject(std::make_unique<FakeHandle>(object)));  // old one to history
    // One handle sits in the current entry and one in the history.
    EXPECT_EQ(object->refs, 2);

    const AnalysisCache plain = cache;
    // Copying clones the history along with the entries: 2 + 2 = 4.
    EXPECT_EQ(object->refs, 4);
    EXPECT_EQ(object->attached_clones, 2);

    const AnalysisCache locked = cache.clone_attached();
    // clone_attached covers the history as well, giving 4 + 2 = 6, all through the other clone
    // method.
    EXPECT_EQ(object->refs, 6);
    EXPECT_EQ(object->locked_clones, 2);
    const auto& ref = std::get<OpaqueObject>(*locked.get("py"));
    // The clone is a new handle on the same object, not a copy of the object.
    EXPECT_EQ(dynamic_cast<const FakeHandle&>(ref.handle()).object(), object.get());

    AnalysisCache moved;
    moved.insert_from(std::move(cache));  // entries move; the other history is dropped
    // The current entry moves without a new reference and the history's handle is released: 6 - 1
    // = 5. The clone total stays at 4, which shows that nothing was copied on the way.
    EXPECT_EQ(object->refs, 5);
    EXPECT_EQ(object->attached_clones + object->locked_clones, 4);
  }
  // The caches end with the block, while `object` outlives it so that the final count can be read.
  EXPECT_EQ(object->refs, 0);
}

}  // namespace
}  // namespace zelkmodel::transform
