/*
 * Builds the error texts for failed extractions, joining owner and field into one dotted name such
 * as "Out.model" before delegating to the binding helpers.
 */
#include "transform/extract.hpp"

#include <optional>
#include <string>

#include "binding/exceptions.hpp"
#include "binding/py_ref.hpp"

namespace zelkmodel::python {

bool cast_as_error(PyObject* value, const char* target) {
  // Without a type name, the exception from this lookup stays pending in place of the cast error.
  const PyRef type_name = PyRef::steal(PyType_GetName(Py_TYPE(value)));
  if (!type_name) return false;
  raise(PyExc_TypeError, std::string("'")
                             .append(quoted_str(type_name.get()))
                             .append("' object cannot be cast as '")
                             .append(target)
                             .append("'"));
  return false;
}

std::optional<Reason> field_error(const char* owner, const char* field) {
  return take_field_reason(std::string(owner) + "." + field);
}

bool raise_field_error(const char* owner, const char* field) {
  return raise_field_error(std::string(owner) + "." + field);
}

}  // namespace zelkmodel::python
