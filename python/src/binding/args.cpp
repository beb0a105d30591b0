#include "binding/args.hpp"

#include <string>
#include <vector>

#include "binding/exceptions.hpp"
#include "binding/kept_exception.hpp"
#include "binding/protocols.hpp"
#include "binding/py_ref.hpp"

namespace zelkmodel::python {
namespace {

std::string call_name(const Params& sig) { return std::string(sig.func) + "()"; }

bool type_error(const std::string& text) {
  raise(PyExc_TypeError, text);
  return false;
}

// Binds keyword `key` to its parameter; false with TypeError for an unknown or doubled one.
bool bind_keyword(const Params& sig, PyObject* key, PyObject* value, PyObject** out) {
  std::size_t i = 0;
  while (i < sig.count && PyUnicode_EqualToUTF8(key, sig.names[i]) != 1) ++i;
  if (i == sig.count) {
    raise(PyExc_TypeError,
          call_name(sig) + " got an unexpected keyword argument '" + quoted_str(key) + "'");
    return false;
  }
  if (out[i] != nullptr) {
    return type_error(call_name(sig) + " got multiple values for argument '" + sig.names[i] + "'");
  }
  out[i] = value;
  return true;
}

bool bind_positional(const Params& sig, PyObject* const* items, std::size_t n, PyObject** out) {
  if (n > sig.count) {
    return type_error(call_name(sig) + " takes " + std::to_string(sig.count) +
                      " positional arguments but " + std::to_string(n) + " were given");
  }
  for (std::size_t i = 0; i < sig.count; ++i) out[i] = i < n ? items[i] : nullptr;
  return true;
}

bool check_required(const Params& sig, PyObject** out) {
  for (std::size_t i = 0; i < sig.required; ++i) {
    if (out[i] == nullptr) {
      return type_error(call_name(sig) + " missing required argument '" + sig.names[i] + "'");
    }
  }
  return true;
}

}  // namespace

bool parse_args(const Params& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                PyObject** out) {
  if (!bind_positional(sig, args, static_cast<std::size_t>(nargs), out)) return false;
  const Py_ssize_t nkw = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
  for (Py_ssize_t k = 0; k < nkw; ++k) {
    if (!bind_keyword(sig, PyTuple_GET_ITEM(kwnames, k), args[nargs + k], out)) return false;
  }
  return check_required(sig, out);
}

bool parse_tuple_args(const Params& sig, PyObject* args, PyObject* kwargs, PyObject** out) {
  const auto n = static_cast<std::size_t>(PyTuple_GET_SIZE(args));
  if (!bind_positional(sig, &PyTuple_GET_ITEM(args, 0), n, out)) return false;
  if (kwargs != nullptr) {
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      if (!bind_keyword(sig, key, value, out)) return false;
    }
  }
  return check_required(sig, out);
}

bool rewrap_type_error_as(std::string_view head) {
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) return false;
  HeldException raised = HeldException::take();
  if (Py_TYPE(raised.get()) != reinterpret_cast<PyTypeObject*>(PyExc_TypeError)) {
    restore_exception(std::move(raised));
    return false;
  }
  // The text is words (this module's, the interpreter's or a conversion's of the caller)
  // that may quote input already: a quote of its own would cut them, so `raise` shows them
  // with the whole.
  const std::optional<std::string> text = str_text(raised.get());
  if (text) raise_wrapping(PyExc_TypeError, std::string(head) + *text, raised.get());
  return false;
}

bool rewrap_type_error(const char* param) {
  return rewrap_type_error_as("argument '" + std::string(param) + "': ");
}

std::optional<std::string_view> arg_str(const char* param, PyObject* value) {
  if (!PyUnicode_Check(value)) {
    raise(PyExc_TypeError, "expected str, got " + quoted_type_name(value));
    rewrap_type_error(param);
    return std::nullopt;
  }
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(value, &size);
  if (data == nullptr) return std::nullopt;
  return std::string_view(data, static_cast<std::size_t>(size));
}

std::optional<double> arg_f64(const char* param, PyObject* value) {
  if (PyFloat_CheckExact(value)) return PyFloat_AS_DOUBLE(value);
  const double v = double_of(value);
  if (v == -1.0 && PyErr_Occurred()) {
    rewrap_type_error(param);
    return std::nullopt;
  }
  return v;
}

}  // namespace zelkmodel::python

namespace zelkmodel::python {
namespace {

// "{Class}: {text}" of an exception object, the class name quoted, the text as words (see
// `rewrap_type_error`); nullopt with the error set when the class has no name or no text.
std::optional<std::string> describe(PyObject* exc) {
  PyRef name = PyRef::steal(PyType_GetName(Py_TYPE(exc)));
  if (!name) return std::nullopt;
  const std::optional<std::string> text = str_text(exc);
  if (!text) return std::nullopt;
  return quoted_str(name.get()) + ": " + *text;
}

}  // namespace

bool cast_error(PyObject* value, const char* target) {
  PyRef name = PyRef::steal(PyType_GetName(Py_TYPE(value)));
  if (!name) return false;
  raise(PyExc_TypeError, std::string("'")
                             .append(quoted_str(name.get()))
                             .append("' object cannot be converted to '")
                             .append(target)
                             .append("'"));
  return false;
}

std::optional<std::string> str_item(PyObject* o) {
  if (!PyUnicode_Check(o)) return cast_error(o, "PyString"), std::nullopt;
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(o, &size);
  if (data == nullptr) return std::nullopt;
  return std::string(data, static_cast<std::size_t>(size));
}

bool wrong_arg(const char* param, PyObject* value, const char* target) {
  cast_error(value, target);
  return rewrap_type_error(param);
}

PyObject* take_field_error(const char* field) {
  PyRef cause = PyRef::steal(take_unless_fatal());
  if (!cause) return nullptr;
  const std::optional<std::string> what = describe(cause.get());
  if (!what) return nullptr;
  return new_exception(PyExc_TypeError,
                       "failed to extract field " + std::string(field) + ".0, caused by " + *what,
                       cause.get());
}

bool raise_union_error(const char* type, std::initializer_list<const char*> variants,
                       std::initializer_list<PyObject*> reasons) {
  std::vector<PyRef> owned;
  for (PyObject* r : reasons) owned.push_back(PyRef::steal(r));
  std::string head = std::string("failed to extract enum ") + type + " ('";
  bool first = true;
  for (const char* v : variants) {
    if (!first) head += " | ";
    head += v;
    first = false;
  }
  head += "')";
  std::size_t i = 0;
  for (const char* v : variants) {
    PyObject* reason = i < owned.size() ? owned[i].get() : nullptr;
    ++i;
    if (reason == nullptr) return false;  // building a reason failed: its error is pending
    const std::optional<std::string> what = describe(reason);
    if (!what) return false;
    head += std::string("\n- variant ") + v + " (" + v + "): " + *what;
  }
  // The first reason that carries a caller's exception is the cause.
  for (const PyRef& reason : owned) {
    if (const PyRef part = PyRef::steal(callers_part(reason.get()))) {
      return raise_wrapping(PyExc_TypeError, head, reason.get()), false;
    }
  }
  raise(PyExc_TypeError, head);
  return false;
}

}  // namespace zelkmodel::python
