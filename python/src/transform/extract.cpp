#include "transform/extract.hpp"

#include <optional>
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

namespace {

// "failed to extract field {owner}.{field}, caused by {Class}: {text}" of `cause`; nullopt
// with an error set when it cannot be made.
std::optional<std::string> field_text(const char* owner, const char* field, PyObject* cause) {
  const PyRef cause_type = PyRef::steal(PyType_GetName(Py_TYPE(cause)));
  if (!cause_type) return std::nullopt;
  const std::optional<std::string> cause_text = str_text(cause);
  if (!cause_text) return std::nullopt;
  // The cause's text is words (see `rewrap_type_error`), shown with the whole.
  return "failed to extract field " + std::string(owner) + "." + field + ", caused by " +
         quoted_str(cause_type.get()) + ": " + *cause_text;
}

}  // namespace

PyObject* field_error(const char* owner, const char* field) {
  const PyRef cause = PyRef::steal(take_unless_fatal());
  if (!cause) return nullptr;
  const std::optional<std::string> text = field_text(owner, field, cause.get());
  return text ? new_exception(PyExc_TypeError, *text, cause.get()) : nullptr;
}

bool raise_field_error(const char* owner, const char* field) {
  const PyRef cause = PyRef::steal(take_unless_fatal());
  if (!cause) return false;
  const std::optional<std::string> text = field_text(owner, field, cause.get());
  if (text) raise_wrapping(PyExc_TypeError, *text, cause.get());
  return false;
}

}  // namespace zelkmodel::python
