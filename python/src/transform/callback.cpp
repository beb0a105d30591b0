#include "transform/callback.hpp"

#include <charconv>
#include <cstdint>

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
  const PyRef text = PyRef::steal(PyObject_Str(raised.get()));
  if (!text) return false;
  PyErr_Format(PyExc_TypeError, "attribute '%s' of a pass: %U", attr, text.get());
  return false;
}

}  // namespace zelkmodel::python
