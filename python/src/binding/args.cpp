/*
 * Binds the arguments of a Python call to parameter slots, converts single values, and words the
 * TypeErrors for what does not fit. Both parsers fill the slots by position, then by keyword, then
 * check the required ones; the slots hold borrowed references. Failures travel as the
 * interpreter's pending exception, which the rewrap and reason functions take, reword and raise
 * again. A fatal exception is set aside as kept instead, and nothing further is then raised over
 * it.
 */
#include "binding/args.hpp"

#include <string>

#include "binding/exceptions.hpp"
#include "binding/kept_exception.hpp"
#include "binding/protocols.hpp"
#include "binding/py_ref.hpp"
#include "zelkmodel/error/bounded_quote.hpp"

namespace zelkmodel::python {
namespace {

std::string call_name(const Params& sig) { return std::string(sig.func) + "()"; }

// Returns false so that a caller can raise and leave in one statement.
bool type_error(const std::string& text) {
  raise(PyExc_TypeError, text);
  return false;
}

// Binds keyword `key` to its parameter; false with TypeError for an unknown or doubled one.
bool bind_keyword(const Params& sig, PyObject* key, PyObject* value, PyObject** out) {
  // Ends at sig.count when no name matches, which the next test takes as an unexpected keyword.
  std::size_t i = 0;
  while (i < sig.count && PyUnicode_EqualToUTF8(key, sig.names[i]) != 1) ++i;
  if (i == sig.count) {
    raise(PyExc_TypeError,
          call_name(sig) + " got an unexpected keyword argument '" + quoted_str(key) + "'");
    return false;
  }
  // A filled slot means the parameter was already passed: with names a and b, f(1, a=2) finds
  // out[0] set by position. This relies on bind_positional having cleared the slots that no
  // positional argument fills.
  if (out[i] != nullptr) {
    return type_error(call_name(sig) + " got multiple values for argument '" + sig.names[i] + "'");
  }
  out[i] = value;
  return true;
}

// Must run before any keyword is bound, as it writes every slot and would wipe a keyword's value.
// A surplus is refused before out is touched.
bool bind_positional(const Params& sig, PyObject* const* items, std::size_t n, PyObject** out) {
  if (n > sig.count) {
    return type_error(call_name(sig) + " takes " + std::to_string(sig.count) +
                      " positional arguments but " + std::to_string(n) + " were given");
  }
  for (std::size_t i = 0; i < sig.count; ++i) out[i] = i < n ? items[i] : nullptr;
  return true;
}

// Runs last, since a required parameter may come by keyword. It names the first missing one in
// signature order.
bool check_required(const Params& sig, PyObject** out) {
  for (std::size_t i = 0; i < sig.required; ++i) {
    if (out[i] == nullptr) {
      return type_error(call_name(sig) + " missing required argument '" + sig.names[i] + "'");
    }
  }
  return true;
}

}  // namespace

// Keyword values follow the positional ones in args, with their names in kwnames. For f(1, b=2),
// nargs is 1, args holds 1 and 2, and keyword 0 is read from args[1]. A null kwnames means there
// are no keywords.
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
    // Keys and values are borrowed from the dict, and binding stores only the pointers, so the
    // slots are valid no longer than args and kwargs are.
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      if (!bind_keyword(sig, key, value, out)) return false;
    }
  }
  return check_required(sig, out);
}

bool rewrap_type_error_as(std::string_view head) {
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) return false;
  Failure raised = Failure::take();
  // The match above lets subclasses through as well, so the exact class is compared once the
  // exception is in hand. A subclass is put back unchanged.
  if (Py_TYPE(raised.exc.get()) != reinterpret_cast<PyTypeObject*>(PyExc_TypeError)) {
    restore_exception(std::move(raised.exc));
    return false;
  }
  // The text is words (this module's, the interpreter's or a conversion's of the caller)
  // that may quote input already: a quote of its own would cut them, so `raise` shows them
  // with the whole.
  const std::string text = exception_str(raised.exc.get());
  if (exception_kept()) return false;  // its str raised Ctrl-C or an exit: the call ends with it
  raise_wrapping(PyExc_TypeError, std::string(head) + text, std::move(raised.callers));
  return false;
}

bool rewrap_type_error(const char* param) {
  return rewrap_type_error_as("argument '" + std::string(param) + "': ");
}

std::optional<std::string_view> arg_str(const char* param, PyObject* value) {
  if (!PyUnicode_Check(value)) {
    raise(PyExc_TypeError, "expected str, got " + quoted_type_name(value));
    // The first error does not name the parameter; this adds the name in front.
    rewrap_type_error(param);
    return std::nullopt;
  }
  Py_ssize_t size = 0;
  // The bytes belong to the str object, so the view must not outlive value. The explicit size
  // keeps any NUL inside the text. An encoding error is left pending as it is, without the
  // parameter's name.
  const char* data = PyUnicode_AsUTF8AndSize(value, &size);
  if (data == nullptr) return std::nullopt;
  return std::string_view(data, static_cast<std::size_t>(size));
}

std::optional<double> arg_f64(const char* param, PyObject* value) {
  if (PyFloat_CheckExact(value)) return PyFloat_AS_DOUBLE(value);
  const double v = double_of(value);
  // A conversion may rightly give -1.0, so only a pending exception marks it as failed.
  if (v == -1.0 && PyErr_Occurred()) {
    rewrap_type_error(param);
    return std::nullopt;
  }
  return v;
}

}  // namespace zelkmodel::python

namespace zelkmodel::python {

bool cast_error(PyObject* value, const char* target) {
  // Reading the name can itself fail; that error then stays pending in place of the cast error.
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
  // The comma drops the false from cast_error, which has set the exception, and returns nullopt.
  if (!PyUnicode_Check(o)) return cast_error(o, "PyString"), std::nullopt;
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(o, &size);
  if (data == nullptr) return std::nullopt;
  return std::string(data, static_cast<std::size_t>(size));
}

// Two steps: the cast error is set first, then reworded with the parameter's name. If cast_error
// ended with an error other than TypeError, the rewrap leaves it alone.
bool wrong_arg(const char* param, PyObject* value, const char* target) {
  cast_error(value, target);
  return rewrap_type_error(param);
}

namespace {

// "failed to extract field {path}, caused by {Class}: {text}" of the exception `cause`.
std::string field_message(std::string_view path, PyObject* cause) {
  std::string text = "failed to extract field ";
  return text.append(path).append(", caused by ").append(describe_exception(cause));
}

// The failure taken, but none when it is fatal, which is kept for the entry point.
std::optional<Failure> take_unless_kept() {
  // Taking the failure clears the pending exception, so the callers can go on to try another
  // variant. An empty result means either that nothing was pending or that the exception was
  // fatal.
  Failure f = Failure::take();
  if (!f.exc) return std::nullopt;
  if (!is_fatal(f.exc.get())) return f;
  keep_exception(std::move(f.exc));
  return std::nullopt;
}

}  // namespace

std::optional<Reason> take_reason() {
  std::optional<Failure> f = take_unless_kept();
  if (!f) return std::nullopt;
  std::string text = describe_exception(f->exc.get());
  // Checked after the description, because the exception's own str may raise a fatal one. The text
  // is then dropped.
  if (exception_kept()) return std::nullopt;
  return Reason{std::move(text), std::move(f->callers)};
}

std::optional<Reason> take_field_reason(std::string_view path) {
  std::optional<Failure> f = take_unless_kept();
  if (!f) return std::nullopt;
  // As the union lists a TypeError of the module's with this message, shown by the rule.
  const std::string message = field_message(path, f->exc.get());
  if (exception_kept()) return std::nullopt;
  // No exception object is made for this reason, so its class name is written by hand. The size
  // limit applies to the message and does not count that prefix.
  std::string text = "TypeError: " + error::shown_within(message, error::kErrorTextBytes).text;
  return Reason{std::move(text), std::move(f->callers)};
}

// For a field named x the path is x.0.
std::optional<Reason> take_field_error(const char* field) {
  return take_field_reason(std::string(field) + ".0");
}

bool raise_field_error(std::string_view path) {
  std::optional<Failure> f = take_unless_kept();
  if (!f) return false;
  const std::string message = field_message(path, f->exc.get());
  // Nothing is raised over a kept exception; the caller sees false either way.
  if (!exception_kept()) raise_wrapping(PyExc_TypeError, message, std::move(f->callers));
  return false;
}

// Variants and reasons run in parallel, so reasons[i] must belong to variant i. For variants A and
// B the head ends in ('A | B'), followed by one line for each.
bool raise_union_error(const char* type, std::initializer_list<const char*> variants,
                       std::initializer_list<std::optional<Reason>*> reasons) {
  std::string head = std::string("failed to extract enum ") + type + " ('";
  bool first = true;
  for (const char* v : variants) {
    if (!first) head += " | ";
    head += v;
    first = false;
  }
  head += "')";
  PyRef cause;  // the caller's part of the first reason that carries one
  auto reason = reasons.begin();
  for (const char* v : variants) {
    // A list of reasons shorter than the variants counts as a missing reason. The text built so
    // far is then discarded.
    std::optional<Reason>* const r = reason == reasons.end() ? nullptr : *reason++;
    // No reason: a fatal exception was kept, which the entry point raises.
    if (r == nullptr || !*r) return false;
    head.append("\n- variant ").append(v).append(" (").append(v).append("): ").append((*r)->text);
    // Moves the reference out of its reason. Once one is found, later reasons keep theirs, so the
    // first in variant order becomes the cause.
    if (!cause) cause = std::move((*r)->callers);
  }
  raise_wrapping(PyExc_TypeError, head, std::move(cause));
  return false;
}

}  // namespace zelkmodel::python
