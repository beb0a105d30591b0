// opaque_object.hpp: an object of the layer that embeds this component, held in the cache.
//
// An analysis written outside C++ may return any object of its own language; the cache keeps
// it through `OpaqueObject` and never looks inside. The embedding layer derives from
// `OpaqueHandle` (one owned reference per handle).
#pragma once

#include <memory>

namespace zelkmodel::transform {

/// One counted reference to an object of the embedding layer, supplied by that layer. The
/// destructor releases the reference (attaching to the owning runtime when it must).
class OpaqueHandle {
 public:
  virtual ~OpaqueHandle() = default;
  /// A new handle holding one more reference to the same object. May attach the thread to
  /// the owning runtime for the duration.
  [[nodiscard]] virtual std::unique_ptr<OpaqueHandle> clone() const = 0;
  /// As `clone`; precondition: the thread is attached to the owning runtime already, so
  /// nothing is attached.
  [[nodiscard]] virtual std::unique_ptr<OpaqueHandle> clone_attached() const = 0;
};

/// Value wrapper of a handle: copying it copies the handle with `clone`, so every copy
/// owns its own reference to the same object. Never null.
class OpaqueObject {
 public:
  /// Takes `handle` over. Precondition: not null (an internal fault otherwise).
  explicit OpaqueObject(std::unique_ptr<OpaqueHandle> handle);
  OpaqueObject(const OpaqueObject& other);
  OpaqueObject& operator=(const OpaqueObject& other);
  /// NOTE: a moved-from object holds no handle; only destroy or assign to it.
  OpaqueObject(OpaqueObject&&) noexcept = default;
  OpaqueObject& operator=(OpaqueObject&&) noexcept = default;
  ~OpaqueObject() = default;

  /// The same copy through `OpaqueHandle::clone_attached`, with its precondition.
  [[nodiscard]] OpaqueObject clone_attached() const;
  /// The handle, for the embedding layer to reach its object.
  [[nodiscard]] const OpaqueHandle& handle() const noexcept { return *handle_; }

 private:
  std::unique_ptr<OpaqueHandle> handle_;
};

}  // namespace zelkmodel::transform
