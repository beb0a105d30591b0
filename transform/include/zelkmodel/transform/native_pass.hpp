// native_pass.hpp: the copy behind its interface that every pass of this library makes
// the same way.
#pragma once

#include <memory>

namespace zelkmodel::transform {

/// Derives a pass of this library from `Interface` (a pass interface declaring
/// `clone_box`), for the concrete, copyable pass `Self`.
template <class Interface, class Self>
class NativePass : public Interface {
 public:
  /// A copy of the concrete pass; copies share nothing.
  [[nodiscard]] std::unique_ptr<Interface> clone_box() const final {
    return std::make_unique<Self>(static_cast<const Self&>(*this));
  }
};

}  // namespace zelkmodel::transform
