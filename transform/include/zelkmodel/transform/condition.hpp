// condition.hpp: the test that decides which branch a conditional pass runs.
#pragma once

#include <memory>
#include <string>

#include "zelkmodel/error/result.hpp"
#include "zelkmodel/transform/analysis_cache.hpp"

namespace zelkmodel::transform {

/// A test over the cache (not a pass). The Python layer wraps a callable in it.
class Condition {
 public:
  virtual ~Condition() = default;
  /// The debug text.
  [[nodiscard]] virtual std::string debug() const = 0;
  /// A new, independently owned copy.
  [[nodiscard]] virtual std::unique_ptr<Condition> clone_box() const = 0;
  /// The value of the test on `cache`, or its error.
  [[nodiscard]] virtual Result<bool> call(const AnalysisCache& cache) const = 0;

 protected:
  Condition() = default;
  Condition(const Condition&) = default;
  Condition& operator=(const Condition&) = default;
};

}  // namespace zelkmodel::transform
