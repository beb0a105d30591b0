// specs_changing_pass.hpp: the transformations of this library whose only stale cache entry
// is "specs".
#pragma once

#include <string>
#include <vector>

#include "zelkmodel/error/result.hpp"
#include "zelkmodel/transform/native_pass.hpp"
#include "zelkmodel/transform/transformation_pass.hpp"

namespace zelkmodel::transform {

/// A transformation that changes what the "specs" analysis measures (variables, objective
/// or constraints) and nothing another analysis of the run has cached.
template <class Self>
class SpecsChangingPass : public NativePass<TransformationPass, Self> {
 public:
  /// {"specs"}.
  [[nodiscard]] Result<std::vector<std::string>> invalidates() const final {
    return std::vector<std::string>{"specs"};
  }
};

}  // namespace zelkmodel::transform
