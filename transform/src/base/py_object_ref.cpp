/*
 * Copies a reference by cloning its handle, so that each copy owns its own.
 */
#include "zelkmodel/transform/py_object_ref.hpp"

#include "zelkmodel/error/internal_fault.hpp"

namespace zelkmodel::transform {

PyObjectRef::PyObjectRef(std::unique_ptr<PyObjectHandle> handle) : handle_(std::move(handle)) {
  if (!handle_) error::internal_fault("a Python object reference was given no handle");
}

PyObjectRef::PyObjectRef(const PyObjectRef& other) : handle_(other.handle_->clone()) {}

PyObjectRef& PyObjectRef::operator=(const PyObjectRef& other) {
  // The clone is made before the old handle is released.
  if (this != &other) handle_ = other.handle_->clone();
  return *this;
}

// The public constructor checks the new handle for null as well.
PyObjectRef PyObjectRef::clone_py() const { return PyObjectRef(handle_->clone_py()); }

}  // namespace zelkmodel::transform
