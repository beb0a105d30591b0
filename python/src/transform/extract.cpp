#include "transform/extract.hpp"

#include <string>

#include "binding/exceptions.hpp"
#include "binding/kept_exception.hpp"
#include "binding/py_ref.hpp"

namespace zelkmodel::python {

bool cast_as_error(PyObject* value, const char* target) {
  const PyRef type_name = PyRef::steal(PyType_GetName(Py_TYPE(value)));
  if (!type_name) return false;
  raise(PyExc_TypeError, std::string("'")
                             .append(quoted_str(type_name.get()))
                             .append("' object cannot be cast as '")
                             .append(target)
                             .append("'"));
  return false;
}

PyObject* field_error(const char* owner, const char* field) {
  const PyRef cause = PyRef::steal(take_unless_fatal());
  if (!cause) return nullptr;
  const PyRef cause_type = PyRef::steal(PyType_GetName(Py_TYPE(cause.get())));
  if (!cause_type) return nullptr;
  const std::optional<std::string> cause_text = str_text(cause.get());
  if (!cause_text) return nullptr;
  // The cause's text is words (see `rewrap_type_error`), shown with the whole.
  return new_exception(PyExc_TypeError, "failed to extract field " + std::string(owner) + "." +
                                            field + ", caused by " + quoted_str(cause_type.get()) +
                                            ": " + *cause_text);
}

}  // namespace zelkmodel::python
