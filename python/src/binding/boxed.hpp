// boxed.hpp: Python objects that hold one C++ value.
#pragma once

#include <Python.h>

#include <memory>
#include <new>
#include <utility>

namespace zelkmodel::python {

/// The layout of an object holding a `T`: constructed in place after allocation, destroyed
/// in `boxed_dealloc<T>`.
template <class T>
struct Boxed {
  PyObject_HEAD T value;
};

/// The value of an object known to be a `Boxed<T>`.
template <class T>
[[nodiscard]] T& unbox(PyObject* o) noexcept {
  return reinterpret_cast<Boxed<T>*>(o)->value;
}

/// A new instance of `type` holding `T(args...)`, or nullptr with an exception set.
template <class T, class... Args>
[[nodiscard]] PyObject* box(PyTypeObject* type, Args&&... args) {
  if (type == nullptr) return nullptr;
  PyObject* o = type->tp_alloc(type, 0);
  if (o == nullptr) return nullptr;
  try {
    std::construct_at(&unbox<T>(o), std::forward<Args>(args)...);
  } catch (...) {
    // Not constructed: free the memory without running the value's destructor.
    type->tp_free(o);
    Py_DECREF(type);
    throw;
  }
  return o;
}

/// tp_dealloc of a `Boxed<T>` type that holds no Python references.
template <class T>
void boxed_dealloc(PyObject* o) {
  PyTypeObject* type = Py_TYPE(o);
  std::destroy_at(&unbox<T>(o));
  type->tp_free(o);
  Py_DECREF(type);
}

/// The value of `o` if its type is exactly `type`, else nullptr (nothing raised).
template <class T>
[[nodiscard]] T* unbox_if(PyObject* o, PyTypeObject* type) noexcept {
  return type != nullptr && Py_TYPE(o) == type ? &unbox<T>(o) : nullptr;
}

}  // namespace zelkmodel::python
