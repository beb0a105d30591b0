#include "transform/extract.hpp"

#include "binding/kept_exception.hpp"
#include "binding/py_ref.hpp"

namespace zelkmodel::python {

bool cast_as_error(PyObject* value, const char* target) {
  const PyRef type_name = PyRef::steal(PyType_GetName(Py_TYPE(value)));
  if (!type_name) return false;
  PyErr_Format(PyExc_TypeError, "'%U' object cannot be cast as '%s'", type_name.get(), target);
  return false;
}

PyObject* field_error(const char* owner, const char* field) {
  const PyRef cause = PyRef::steal(take_unless_fatal());
  if (!cause) return nullptr;
  const PyRef cause_type = PyRef::steal(PyType_GetName(Py_TYPE(cause.get())));
  if (!cause_type) return nullptr;
  const PyRef cause_text = PyRef::steal(PyObject_Str(cause.get()));
  if (!cause_text) return nullptr;
  const PyRef text =
      PyRef::steal(PyUnicode_FromFormat("failed to extract field %s.%s, caused by %U: %U", owner,
                                        field, cause_type.get(), cause_text.get()));
  if (!text) return nullptr;
  return PyObject_CallOneArg(PyExc_TypeError, text.get());
}

}  // namespace zelkmodel::python
