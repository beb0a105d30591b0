/*
 * Keeps one current element per name and moves the elements that are replaced or invalidated into
 * a history. The history grows in time order and is read backwards, so lookups in it give the
 * newest first. Attached copies carry both containers over, while consuming the cache hands out
 * the current entries and empties both.
 */
#include "zelkmodel/transform/analysis_cache.hpp"

namespace zelkmodel::transform {

// The pointer leads into the map, so do not hold it across an insert or an invalidation.
const AnalysisCacheElement* AnalysisCache::get(std::string_view name) const {
  const auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

void AnalysisCache::insert(std::string name, AnalysisCacheElement element) {
  auto it = entries_.find(name);
  if (it == entries_.end()) {
    entries_.emplace(std::move(name), std::move(element));
    return;
  }
  // The replaced element goes to the history while the entry keeps its position.
  std::swap(it.value(), element);
  // After the swap `element` holds the old value; false marks a replacement rather than an
  // invalidation.
  history_.push_back({std::move(name), std::move(element), false});
}

// Only the entries of `other` are merged, not its history. A name present in both moves this
// cache's element to the history.
void AnalysisCache::insert_from(AnalysisCache other) {
  for (auto it = other.entries_.begin(); it != other.entries_.end(); ++it) {
    insert(it->first, std::move(it.value()));
  }
}

void AnalysisCache::invalidate(std::span<const std::string> names) {
  for (const std::string& name : names) {
    auto it = entries_.find(name);
    if (it == entries_.end()) continue;
    history_.push_back({name, std::move(it.value()), true});
    entries_.erase(it);  // order-preserving
  }
}

// The results point into `history_`, so a later insert or invalidation can leave them dangling.
std::vector<AnalysisCache::HistoryEntry> AnalysisCache::get_history(std::string_view name) const {
  std::vector<HistoryEntry> found;
  for (auto it = history_.rbegin(); it != history_.rend(); ++it) {
    if (it->name == name) found.push_back({&it->element, it->invalidated});
  }
  return found;
}

AnalysisCache AnalysisCache::clone_attached() const {
  AnalysisCache copy;
  for (const auto& [name, element] : entries_)
    copy.entries_.emplace(name, transform::clone_attached(element));
  copy.history_.reserve(history_.size());
  for (const HistoryRecord& record : history_) {
    copy.history_.push_back(
        {record.name, transform::clone_attached(record.element), record.invalidated});
  }
  return copy;
}

std::vector<std::pair<std::string, AnalysisCacheElement>> AnalysisCache::into_iter() && {
  std::vector<std::pair<std::string, AnalysisCacheElement>> out;
  out.reserve(entries_.size());
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    out.emplace_back(it->first, std::move(it.value()));
  }
  entries_.clear();
  history_.clear();
  return out;
}

}  // namespace zelkmodel::transform
