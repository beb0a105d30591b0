// native_pass.hpp: the copy behind its interface that every pass makes the same way.
#pragma once

#include <memory>

namespace zelkmodel::transform {

/// Derives a pass (one of this library's, or the stand-in of a Python object) from
/// `Interface` (a pass interface declaring `clone_box`), for the concrete, copyable `Self`.
template <class Interface, class Self>
class NativePass : public Interface {
 public:
  /// A copy of the concrete pass; copies share nothing.
  [[nodiscard]] std::unique_ptr<Interface> clone_box() const final {
    return std::make_unique<Self>(static_cast<const Self&>(*this));
  }
};

}  // namespace zelkmodel::transform
