#include "binding/type_cell.hpp"

namespace zelkmodel::python {

void TypeCell::build() {
  PyObject* type = PyType_FromSpec(spec_);
  if (type == nullptr) return;
  if (init_ != nullptr && !init_(reinterpret_cast<PyTypeObject*>(type))) {
    Py_DECREF(type);
    return;
  }
  type_ = reinterpret_cast<PyTypeObject*>(type);  // kept for the life of the process
}

bool add_class_attribute(PyTypeObject* type, const char* name, PyObject* value) {
  if (value == nullptr) return false;
  // Immutable types refuse setattr; the dict of a type that is being set up may be filled.
  const int rc = PyDict_SetItemString(type->tp_dict, name, value);
  Py_DECREF(value);
  if (rc != 0) return false;
  PyType_Modified(type);
  return true;
}

}  // namespace zelkmodel::python
