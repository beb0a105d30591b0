// type_cell.hpp: a Python class whose type object is built once per process, on first use.
#pragma once

#include <Python.h>

namespace zelkmodel::python {

/// Holds the type object built from `spec`; `init` may add class attributes right after the
/// build. The module is single-phase and refuses a second interpreter, so one process-wide
/// object is right.
class TypeCell {
 public:
  using Init = bool (*)(PyTypeObject*);
  constexpr TypeCell(PyType_Spec* spec, Init init = nullptr) : spec_(spec), init_(init) {}

  /// The type object (borrowed), or nullptr with an exception set if building failed.
  PyTypeObject* get() {
    if (type_ == nullptr) build();
    return type_;
  }

 private:
  void build();
  PyType_Spec* spec_;
  Init init_;
  PyTypeObject* type_ = nullptr;
};

/// Adds `value` (a new reference, stolen) to the dict of a freshly built type under `name`.
bool add_class_attribute(PyTypeObject* type, const char* name, PyObject* value);

/// Casts a method implementation to the PyCFunction slot of a PyMethodDef; the one place
/// where function pointers are cast.
template <class F>
constexpr PyCFunction as_cfunction(F* f) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

}  // namespace zelkmodel::python
