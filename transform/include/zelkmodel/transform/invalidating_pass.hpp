// invalidating_pass.hpp: the transformations of this library, each declaring the analyses of
// this library whose value its run can change.
#pragma once

#include <string>
#include <vector>

#include "zelkmodel/error/result.hpp"
#include "zelkmodel/transform/native_pass.hpp"
#include "zelkmodel/transform/transformation_pass.hpp"

namespace zelkmodel::transform {

/// The analyses a transformation can make stale beyond "specs" and "check-specs", which every
/// transformation of this library can change (the check is a verdict on the specs).
struct StaleAnalyses {
  /// "min-value-for-constraint": the pass changes a constraint's left side, or the type or
  /// bounds of a variable a left side holds, or removes a constraint.
  bool min_value_for_constraint = false;
  /// "max-bias": the pass changes the size of an objective coefficient (a change of sign
  /// alone does not).
  bool max_bias = false;
};

/// A transformation of this library, `Self` (final, copyable), whose `invalidates` names
/// "specs", then the analyses `kStale` sets ("min-value-for-constraint", "max-bias"), then
/// "check-specs". A cached analysis the list leaves out keeps its value through the run.
template <class Self, StaleAnalyses kStale>
class InvalidatingPass : public NativePass<TransformationPass, Self> {
 public:
  /// The names in the order above; never fails.
  [[nodiscard]] Result<std::vector<std::string>> invalidates() const final {
    std::vector<std::string> out{"specs"};
    if (kStale.min_value_for_constraint) out.emplace_back("min-value-for-constraint");
    if (kStale.max_bias) out.emplace_back("max-bias");
    out.emplace_back("check-specs");
    return out;
  }
};

}  // namespace zelkmodel::transform
