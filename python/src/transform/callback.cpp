#include "transform/callback.hpp"

#include <charconv>
#include <cstdint>
#include <string>

#include "binding/exceptions.hpp"
#include "binding/py_ref.hpp"

namespace zelkmodel::python {
std::string debug_object(const PyObject* o) {
  char digits[2 * sizeof(std::uintptr_t)];
  const auto address = reinterpret_cast<std::uintptr_t>(o);
  const auto end = std::to_chars(digits, digits + sizeof digits, address, 16).ptr;
  std::string out = "Py(0x";
  out.append(digits, end);
  out += ')';
  return out;
}

bool rewrap_attribute_error(const char* attr) {
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) return false;
  const PyRef raised = PyRef::steal(PyErr_GetRaisedException());
  // Words, as for `rewrap_type_error`: `raise` shows them with the whole.
  const std::optional<std::string> text = str_text(raised.get());
  if (text) raise(PyExc_TypeError, "attribute '" + std::string(attr) + "' of a pass: " + *text);
  return false;
}

}  // namespace zelkmodel::python
