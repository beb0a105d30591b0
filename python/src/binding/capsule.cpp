#include "binding/capsule.hpp"

#include <string>
#include <utility>

#include "binding/args.hpp"
#include "binding/exceptions.hpp"

namespace zelkmodel::python {

namespace capsule_detail {

void* own_block(PyObject* capsule) noexcept {
  // A destructor may run while an exception is being raised: keep that one.
  HeldException pending = HeldException::take();
  void* block = PyCapsule_GetPointer(capsule, PyCapsule_GetName(capsule));
  restore_exception(std::move(pending));  // also drops an error of the lookup, which cannot fail
  return block;
}

}  // namespace capsule_detail

bool pair_arg(const char* param, PyObject* value) {
  if (!PyTuple_Check(value)) {
    return wrong_arg(param, value, "PyTuple");
  }
  if (PyTuple_GET_SIZE(value) != 2) {
    raise(PyExc_ValueError, "expected tuple of length 2, but got tuple of length " +
                                std::to_string(PyTuple_GET_SIZE(value)));
    return false;
  }
  return true;
}

}  // namespace zelkmodel::python
