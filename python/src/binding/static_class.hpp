// static_class.hpp: a Python class that only gathers static methods, such as the translators.
#pragma once

#include <Python.h>

#include <array>

#include "binding/type_cell.hpp"

namespace zelkmodel::python {

/// The class `name` (qualified, "builtins.PyLpTranslator") whose only content is `methods`, a
/// table ended by a zeroed entry: it has no instances and cannot be subclassed. Its type
/// object is built on first use, as `TypeCell` builds it; `methods` must outlive it.
class StaticClass {
 public:
  StaticClass(const char* name, PyMethodDef* methods)
      : slots_{{{Py_tp_methods, methods}, {0, nullptr}}},
        spec_{.name = name,
              .basicsize = sizeof(PyObject),
              .itemsize = 0,
              .flags =
                  Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
              .slots = slots_.data()},
        cell_(&spec_) {}
  StaticClass(const StaticClass&) = delete;
  StaticClass& operator=(const StaticClass&) = delete;

  /// The type object (borrowed), or nullptr with an exception set.
  PyTypeObject* get() { return cell_.get(); }

 private:
  std::array<PyType_Slot, 2> slots_;
  PyType_Spec spec_;
  TypeCell cell_;
};

}  // namespace zelkmodel::python
