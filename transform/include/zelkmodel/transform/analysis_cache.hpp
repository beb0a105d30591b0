// analysis_cache.hpp: the results of a run's steps by step name, with a history of the
// elements that were replaced or removed.
//
//   AnalysisCache cache;
//   cache.insert("a", MaxBias{1.0});
//   cache.insert("b", MaxBias{2.0});
//   cache.insert("a", MaxBias{3.0});  // order a, b; history ("a", MaxBias{1.0}, false)
#pragma once

#include <tsl/ordered_map.h>

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelkmodel/core/internal/keyed_hash.hpp"
#include "zelkmodel/transform/analysis_cache_element.hpp"

namespace zelkmodel::transform {

/// An insertion-ordered map from name to element plus a history, oldest first. Nothing
/// fails. Not synchronised: one thread uses a cache at a time.
class AnalysisCache {
  using Map = tsl::ordered_map<std::string, AnalysisCacheElement, core::internal::NameHash,
                               core::internal::NameEq>;

 public:
  /// An element that an insert replaced (`invalidated` false) or that `invalidate` removed.
  struct HistoryRecord {
    std::string name;
    AnalysisCacheElement element;
    bool invalidated = false;
  };
  /// One record of `get_history`, pointing into the cache: valid until it changes.
  struct HistoryEntry {
    const AnalysisCacheElement* element;
    bool invalidated;
  };
  using const_iterator = Map::const_iterator;

  /// An empty cache: no entries, no history.
  AnalysisCache() = default;

  /// The element stored under exactly `name` (byte for byte), or null. The pointer is valid
  /// until the cache changes.
  [[nodiscard]] const AnalysisCacheElement* get(std::string_view name) const;

  /// Stores `element` under `name`: a new name goes after the last entry; a known name keeps
  /// its position, its old element goes to the history (invalidated false). O(1) expected.
  void insert(std::string name, AnalysisCacheElement element);

  /// Inserts every entry of `other`, in its order, by moving; its history is dropped.
  void insert_from(AnalysisCache other);

  /// Removes the entries named in `names` (in that order) into the history (invalidated
  /// true); the rest keep their order; unknown names are skipped. O(n) per removal.
  void invalidate(std::span<const std::string> names);

  /// The history records of `name`, the most recent first. O(history).
  [[nodiscard]] std::vector<HistoryEntry> get_history(std::string_view name) const;

  /// A copy whose opaque elements are cloned with `OpaqueObject::clone_attached`, with its
  /// precondition when the cache holds such elements.
  [[nodiscard]] AnalysisCache clone_attached() const;

  /// The entries in order, moved out; the history is dropped.
  [[nodiscard]] std::vector<std::pair<std::string, AnalysisCacheElement>> into_iter() &&;

  /// The entries in insertion order.
  [[nodiscard]] const_iterator begin() const noexcept { return entries_.begin(); }
  [[nodiscard]] const_iterator end() const noexcept { return entries_.end(); }
  /// The number of entries.
  [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }
  [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }
  /// All history records, oldest first.
  [[nodiscard]] std::span<const HistoryRecord> history() const noexcept { return history_; }

 private:
  Map entries_;
  std::vector<HistoryRecord> history_;
};

}  // namespace zelkmodel::transform
