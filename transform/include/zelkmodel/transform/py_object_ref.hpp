// py_object_ref.hpp: a reference to a Python object, opaque to the native component.
//
// The Python layer derives from `PyObjectHandle` (one owned reference per handle) and
// stores it in the cache through `PyObjectRef`; this component never looks inside.
#pragma once

#include <memory>

namespace zelkmodel::transform {

/// One counted reference to a Python object, supplied by the Python layer.
/// The destructor releases the reference (the implementation defers the release when the
/// thread does not hold the interpreter lock).
class PyObjectHandle {
 public:
  virtual ~PyObjectHandle() = default;
  /// A new handle holding one more reference to the same object. Attaches the thread to
  /// the interpreter for the duration when it does not hold the lock.
  [[nodiscard]] virtual std::unique_ptr<PyObjectHandle> clone() const = 0;
  /// As `clone`; precondition: the caller holds the interpreter lock.
  [[nodiscard]] virtual std::unique_ptr<PyObjectHandle> clone_py() const = 0;
};

/// Value wrapper of a handle: copying it copies the handle with `clone`, so every copy
/// owns its own reference to the same object. Never null.
class PyObjectRef {
 public:
  /// Takes `handle` over. Precondition: not null (an internal fault otherwise).
  explicit PyObjectRef(std::unique_ptr<PyObjectHandle> handle);
  PyObjectRef(const PyObjectRef& other);
  PyObjectRef& operator=(const PyObjectRef& other);
  /// NOTE: a moved-from reference holds no handle; only destroy or assign to it.
  PyObjectRef(PyObjectRef&&) noexcept = default;
  PyObjectRef& operator=(PyObjectRef&&) noexcept = default;
  ~PyObjectRef() = default;

  /// The same copy through `PyObjectHandle::clone_py`; the caller holds the interpreter lock.
  [[nodiscard]] PyObjectRef clone_py() const;
  /// The handle, for the Python layer to reach its object.
  [[nodiscard]] const PyObjectHandle& handle() const noexcept { return *handle_; }

 private:
  std::unique_ptr<PyObjectHandle> handle_;
};

}  // namespace zelkmodel::transform
