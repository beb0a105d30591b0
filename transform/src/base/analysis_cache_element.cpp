#include "zelkmodel/transform/analysis_cache_element.hpp"

namespace zelkmodel::transform {

AnalysisCacheElement clone_py(const AnalysisCacheElement& element) {
  if (const auto* py = std::get_if<PyObjectRef>(&element)) return py->clone_py();
  return element;
}

}  // namespace zelkmodel::transform
