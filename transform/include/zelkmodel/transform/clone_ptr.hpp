// clone_ptr.hpp: an owning pointer to a pass interface that copies what it points to.
#pragma once

#include <concepts>
#include <memory>

#include "zelkmodel/error/internal_fault.hpp"

namespace zelkmodel::transform {

/// An interface whose objects copy themselves behind the same interface.
template <class T>
concept Clonable = requires(const T& t) {
  { t.clone_box() } -> std::same_as<std::unique_ptr<T>>;
};

/// Owns one `T`; copying it calls `clone_box` of the object, so copies share nothing.
/// Never null, except after being moved from (then only destroy or assign to it).
template <Clonable T>
class ClonePtr {
 public:
  /// Takes `object` over. A null pointer is an internal fault.
  explicit ClonePtr(std::unique_ptr<T> object) : object_(std::move(object)) {
    if (!object_) error::internal_fault("a pass slot was given no pass");
  }
  ClonePtr(const ClonePtr& other) : object_(other.object_->clone_box()) {}
  ClonePtr& operator=(const ClonePtr& other) {
    if (this != &other) object_ = other.object_->clone_box();
    return *this;
  }
  ClonePtr(ClonePtr&&) noexcept = default;
  ClonePtr& operator=(ClonePtr&&) noexcept = default;
  ~ClonePtr() = default;

  [[nodiscard]] T& operator*() const noexcept { return *object_; }
  [[nodiscard]] T* operator->() const noexcept { return object_.get(); }
  [[nodiscard]] T* get() const noexcept { return object_.get(); }

 private:
  std::unique_ptr<T> object_;
};

}  // namespace zelkmodel::transform
