#include "binding/args.hpp"

#include <string>

#include "binding/py_ref.hpp"

namespace zelkmodel::python {
namespace {

std::string call_name(const Params& sig) { return std::string(sig.func) + "()"; }

bool type_error(const std::string& text) {
  PyErr_SetString(PyExc_TypeError, text.c_str());
  return false;
}

}  // namespace

bool parse_args(const Params& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                PyObject** out) {
  const auto n = static_cast<std::size_t>(nargs);
  if (n > sig.count) {
    return type_error(call_name(sig) + " takes " + std::to_string(sig.count) +
                      " positional arguments but " + std::to_string(n) + " were given");
  }
  for (std::size_t i = 0; i < sig.count; ++i) out[i] = i < n ? args[i] : nullptr;
  const Py_ssize_t nkw = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
  for (Py_ssize_t k = 0; k < nkw; ++k) {
    PyObject* key = PyTuple_GET_ITEM(kwnames, k);
    std::size_t i = 0;
    while (i < sig.count && PyUnicode_EqualToUTF8(key, sig.names[i]) != 1) ++i;
    if (i == sig.count) {
      return type_error(call_name(sig) + " got an unexpected keyword argument '" +
                        PyUnicode_AsUTF8(key) + "'");
    }
    if (out[i] != nullptr) {
      return type_error(call_name(sig) + " got multiple values for argument '" + sig.names[i] +
                        "'");
    }
    out[i] = args[nargs + k];
  }
  for (std::size_t i = 0; i < sig.required; ++i) {
    if (out[i] == nullptr) {
      return type_error(call_name(sig) + " missing required argument '" + sig.names[i] + "'");
    }
  }
  return true;
}

bool rewrap_type_error(const char* param) {
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) return false;
  PyRef raised = PyRef::steal(PyErr_GetRaisedException());
  PyRef text = PyRef::steal(PyObject_Str(raised.get()));
  if (!text) return false;
  PyErr_Format(PyExc_TypeError, "argument '%s': %U", param, text.get());
  return false;
}

std::optional<std::string_view> arg_str(const char* param, PyObject* value) {
  if (!PyUnicode_Check(value)) {
    PyErr_Format(PyExc_TypeError, "expected str, got %.200s", Py_TYPE(value)->tp_name);
    rewrap_type_error(param);
    return std::nullopt;
  }
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(value, &size);
  if (data == nullptr) return std::nullopt;
  return std::string_view(data, static_cast<std::size_t>(size));
}

}  // namespace zelkmodel::python
