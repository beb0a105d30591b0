#include "transform/callback.hpp"

#include <charconv>
#include <cstdint>

#include "binding/py_ref.hpp"

namespace zelkmodel::python {
namespace {

// The UTF-8 text of a str, or nullopt-like false with nothing pending.
bool append_utf8(std::string& out, PyObject* s) {
  Py_ssize_t size = 0;
  const char* data = s == nullptr ? nullptr : PyUnicode_AsUTF8AndSize(s, &size);
  if (data == nullptr) {
    PyErr_Clear();
    return false;
  }
  out.append(data, static_cast<std::size_t>(size));
  return true;
}

}  // namespace

std::string take_exception_text() {
  const PyRef exc = PyRef::steal(PyErr_GetRaisedException());
  if (!exc) return "<no exception>";
  std::string out;
  const PyRef qualname = PyRef::steal(PyType_GetQualName(Py_TYPE(exc.get())));
  if (!append_utf8(out, qualname.get())) out += Py_TYPE(exc.get())->tp_name;
  out += ": ";
  const PyRef text = PyRef::steal(PyObject_Str(exc.get()));
  if (!append_utf8(out, text.get())) out += "<exception str() failed>";
  return out;
}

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
