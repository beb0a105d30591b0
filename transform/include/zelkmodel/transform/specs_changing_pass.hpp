// specs_changing_pass.hpp: the transformations of this library that declare "specs" as the
// one cache entry they make stale.
#pragma once

#include <string>
#include <vector>

#include "zelkmodel/error/result.hpp"
#include "zelkmodel/transform/native_pass.hpp"
#include "zelkmodel/transform/transformation_pass.hpp"

namespace zelkmodel::transform {

/// A transformation of this library, `Self` (final, copyable), that changes what the "specs"
/// analysis measures and declares that entry, and only it, stale.
template <class Self>
class SpecsChangingPass : public NativePass<TransformationPass, Self> {
 public:
  /// {"specs"}.
  [[nodiscard]] Result<std::vector<std::string>> invalidates() const final {
    return std::vector<std::string>{"specs"};
  }
};

}  // namespace zelkmodel::transform
