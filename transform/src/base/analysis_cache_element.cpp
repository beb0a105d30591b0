/*
 * Copies a cache element, sending an opaque object through its own `clone_attached` and other
 * alternatives through the ordinary copy.
 */
#include "zelkmodel/transform/analysis_cache_element.hpp"

namespace zelkmodel::transform {

AnalysisCacheElement clone_attached(const AnalysisCacheElement& element) {
  if (const auto* opaque = std::get_if<OpaqueObject>(&element)) return opaque->clone_attached();
  return element;
}

}  // namespace zelkmodel::transform
