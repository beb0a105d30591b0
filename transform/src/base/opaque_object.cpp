/*
 * Gives a polymorphic handle value semantics by cloning it on each copy.
 */
#include "zelkmodel/transform/opaque_object.hpp"

#include "zelkmodel/error/internal_fault.hpp"

namespace zelkmodel::transform {

OpaqueObject::OpaqueObject(std::unique_ptr<OpaqueHandle> handle) : handle_(std::move(handle)) {
  if (!handle_) error::internal_fault("an opaque object was given no handle");
}

OpaqueObject::OpaqueObject(const OpaqueObject& other) : handle_(other.handle_->clone()) {}

OpaqueObject& OpaqueObject::operator=(const OpaqueObject& other) {
  // The clone is made before the old handle is released; assigning an object to itself does
  // nothing.
  if (this != &other) handle_ = other.handle_->clone();
  return *this;
}

OpaqueObject OpaqueObject::clone_attached() const {
  // The constructor's null check also covers the handle cloned here.
  return OpaqueObject(handle_->clone_attached());
}

}  // namespace zelkmodel::transform
