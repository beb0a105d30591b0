#include "binding/protocols.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "binding/exceptions.hpp"
#include "binding/py_ref.hpp"

namespace zelkmodel::python {
namespace {

// The interpreter writes a class name in a refusal as "%.{N}s" with one of these N.
constexpr std::size_t kLongName = 200;
constexpr std::size_t kMidName = 100;
constexpr std::size_t kShortName = 50;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// A class name as "%.{bytes}s" writes it: its first `bytes` bytes, decoded with errors
// replaced, so that a character the cut splits reads as U+FFFD. A class name is UTF-8, so
// only the last character can be split.
std::string cut_text(std::string_view full, std::size_t bytes) {
  std::string name(full.substr(0, bytes));
  if (name.size() < bytes) return name;
  std::size_t lead = name.size();  // the first byte of the last character
  while (lead > 0 && name.size() - lead < 3 && (name[lead - 1] & 0xC0) == 0x80) --lead;
  if (lead == 0) return name;
  const auto first = static_cast<unsigned char>(name[--lead]);
  const std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
  if (lead + length > name.size()) name.replace(lead, std::string::npos, kReplacement);
  return name;
}

// The `tp_name` of the class of `o` cut as `cut_text` cuts.
std::string cut_name(PyObject* o, std::size_t bytes) {
  return cut_text(Py_TYPE(o)->tp_name, bytes);
}

// "'{name}' object {what}", the refusal of an object of the wrong class. Built by appending:
// GCC 12 at -O3 warns falsely on a sum that starts with a one-character literal.
std::string object_refusal(PyObject* o, std::string_view what) {
  std::string text(1, '\'');
  text.append(cut_name(o, kLongName)).append("' object ").append(what);
  return text;
}

// The special method `name` as the interpreter's slots find it: in the dicts along the
// class's MRO, not through attribute lookup. A new reference, nullptr when absent, nullopt
// with the error set.
std::optional<PyRef> special_method(PyTypeObject* type, const char* name) {
  PyObject* const mro = type->tp_mro;
  for (Py_ssize_t i = 0; mro != nullptr && i < PyTuple_GET_SIZE(mro); ++i) {
    const PyRef dict =
        PyRef::steal(PyType_GetDict(reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, i))));
    PyObject* found = nullptr;
    const int rc = dict ? PyDict_GetItemStringRef(dict.get(), name, &found) : 0;
    if (rc < 0) return std::nullopt;
    if (rc > 0) return PyRef::steal(found);
  }
  return PyRef();
}

// Calls `f` with no arguments, refusing one that cannot be called as the interpreter's call
// would, but in the module's words.
PyObject* call_no_args(PyObject* f) {
  if (!PyCallable_Check(f)) return raise(PyExc_TypeError, object_refusal(f, "is not callable"));
  return PyObject_CallNoArgs(f);
}

// Calls the special method `method` found on the class of `self`, bound as the slots bind it.
PyObject* call_special(PyObject* method, PyObject* self) {
  if (PyType_HasFeature(Py_TYPE(method), Py_TPFLAGS_METHOD_DESCRIPTOR)) {
    return PyObject_CallOneArg(method, self);
  }
  const descrgetfunc bind = Py_TYPE(method)->tp_descr_get;
  if (bind == nullptr) return call_no_args(method);
  const PyRef bound = PyRef::steal(bind(method, self, reinterpret_cast<PyObject*>(Py_TYPE(self))));
  return bound ? call_no_args(bound.get()) : nullptr;
}

// After a slot of `o` failed with a TypeError: when a class defined in Python set the special
// method `name` behind it to an object that cannot be called (and binds as itself), no code of
// the caller ran, and the error is the interpreter's refusal of that call, which is worded
// again here. Any other pending error stays as it is.
void reword_uncallable(PyObject* o, const char* name) {
  PyTypeObject* const type = Py_TYPE(o);
  if (!PyType_HasFeature(type, Py_TPFLAGS_HEAPTYPE) || !PyErr_ExceptionMatches(PyExc_TypeError)) {
    return;
  }
  HeldException raised = HeldException::take();
  const std::optional<PyRef> method = special_method(type, name);
  if (!method) return;  // the lookup's error replaces the refusal
  PyObject* const m = method->get();
  if (m == nullptr || m == Py_None || PyCallable_Check(m) || Py_TYPE(m)->tp_descr_get != nullptr) {
    restore_exception(std::move(raised));
    return;
  }
  raise(PyExc_TypeError, object_refusal(m, "is not callable"));
}

// Whether a class defined in Python sets the special method `name` to None, which its slot
// refuses as if the class had none; nullopt with the error set.
std::optional<bool> declines(PyTypeObject* type, const char* name) {
  if (!PyType_HasFeature(type, Py_TPFLAGS_HEAPTYPE)) return false;
  const std::optional<PyRef> method = special_method(type, name);
  if (!method) return std::nullopt;
  return method->get() == Py_None;
}

constexpr std::string_view kDeprecatedSubclass =
    ").  The ability to return an instance of a strict subclass of {} is deprecated, and may be "
    "removed in a future version of Python.";

// The interpreter's warning that a conversion returned an object of a strict subclass of
// `base` ("int", "float"), `returned` being its text up to the class name. false with the
// error set when the warning is raised as an error.
bool warn_subclass(const std::string& returned, std::string_view base) {
  const std::size_t at = kDeprecatedSubclass.find("{}");
  std::string text = returned;
  text.append(kDeprecatedSubclass.substr(0, at))
      .append(base)
      .append(kDeprecatedSubclass.substr(at + 2));
  return warn(PyExc_DeprecationWarning, text);
}

// `o` as an int, possibly of a subclass (what the interpreter's integer conversion has before
// it makes the result exact): a new reference, or nullptr with the error set.
PyObject* integer_of(PyObject* o) {
  if (PyLong_Check(o)) return Py_NewRef(o);
  if (!PyIndex_Check(o)) {
    return raise(PyExc_TypeError, object_refusal(o, "cannot be interpreted as an integer"));
  }
  PyObject* const result = Py_TYPE(o)->tp_as_number->nb_index(o);
  if (result == nullptr) reword_uncallable(o, "__index__");
  if (result == nullptr || PyLong_CheckExact(result)) return result;
  const std::string returned = "__index__ returned non-int (type " + cut_name(result, kLongName);
  const bool an_int = PyLong_Check(result);
  if (!an_int || !warn_subclass(returned, "int")) {
    Py_DECREF(result);
    return an_int ? nullptr : raise(PyExc_TypeError, returned + ")");
  }
  return result;
}

// The result of `o.__float__()` as a double, checked as the interpreter checks it.
double float_result(PyObject* o, PyObject* result) {
  if (PyFloat_CheckExact(result)) return PyFloat_AS_DOUBLE(result);
  const std::string returned = cut_name(o, kShortName) + ".__float__ returned non-float (type " +
                               cut_name(result, kShortName);
  if (!PyFloat_Check(result)) {
    raise(PyExc_TypeError, returned + ")");
    return -1.0;
  }
  return warn_subclass(returned, "float") ? PyFloat_AS_DOUBLE(result) : -1.0;
}

// The one argument of an exception whose str is that argument's (held, as the str of it may
// run code that replaces the exception's arguments), else none. The module reads the text of a
// caller's exception often, and so checks what the argument's str returns itself.
PyRef only_argument(PyObject* o) {
  const reprfunc exception_str = reinterpret_cast<PyTypeObject*>(PyExc_BaseException)->tp_str;
  if (!PyExceptionInstance_Check(o) || Py_TYPE(o)->tp_str != exception_str) return {};
  PyObject* const args = reinterpret_cast<PyBaseExceptionObject*>(o)->args;
  if (args == nullptr || !PyTuple_Check(args) || PyTuple_GET_SIZE(args) != 1) return {};
  return PyRef::borrow(PyTuple_GET_ITEM(args, 0));
}

// The truth of an object of a class defined in Python without `__bool__`: its `__len__`
// (slot_mp_length's steps: the call, the integer conversion, the sign, the size), else true.
int length_truth(PyObject* o) {
  const std::optional<PyRef> method = special_method(Py_TYPE(o), "__len__");
  if (!method) return -1;
  if (!*method) return PyObject_IsTrue(o);
  const PyRef result = PyRef::steal(call_special(method->get(), o));
  if (!result) return -1;
  const PyRef length = PyRef::steal(integer_of(result.get()));
  if (!length) return -1;
  int sign = 0;  // of a length beyond a long long
  const long long n = PyLong_AsLongLongAndOverflow(length.get(), &sign);
  if (n == -1 && sign == 0 && PyErr_Occurred()) return -1;
  if (sign < 0 || n < 0) return raise(PyExc_ValueError, "__len__() should return >= 0"), -1;
  if (sign == 0 && n <= PY_SSIZE_T_MAX) return n > 0 ? 1 : 0;
  raise(PyExc_OverflowError,
        "cannot fit '" + cut_name(length.get(), kLongName) + "' into an index-sized integer");
  return -1;
}

}  // namespace

PyObject* index_of(PyObject* o) {
  if (PyLong_CheckExact(o)) return Py_NewRef(o);
  PyRef integer = PyRef::steal(integer_of(o));
  if (!integer || PyLong_CheckExact(integer.get())) return integer.release();
  // An int of a subclass: the interpreter's exact copy of it, which refuses nothing.
  return PyNumber_Index(integer.get());
}

double double_of(PyObject* o) {
  if (PyFloat_Check(o)) return PyFloat_AS_DOUBLE(o);
  const PyNumberMethods* const number = Py_TYPE(o)->tp_as_number;
  if (number != nullptr && number->nb_float != nullptr) {
    const PyRef result = PyRef::steal(number->nb_float(o));
    if (!result) reword_uncallable(o, "__float__");
    return result ? float_result(o, result.get()) : -1.0;
  }
  if (number == nullptr || number->nb_index == nullptr) {
    raise(PyExc_TypeError, "must be real number, not " + cut_name(o, kShortName));
    return -1.0;
  }
  const PyRef integer = PyRef::steal(integer_of(o));
  return integer ? PyLong_AsDouble(integer.get()) : -1.0;
}

PyObject* iter_of(PyObject* o) {
  PyTypeObject* const type = Py_TYPE(o);
  const getiterfunc iter = type->tp_iter;
  const std::optional<bool> refused =
      iter == nullptr ? std::optional<bool>(!PySequence_Check(o)) : declines(type, "__iter__");
  if (!refused) return nullptr;
  if (*refused) {
    return raise(PyExc_TypeError, object_refusal(o, "is not iterable"));
  }
  if (iter == nullptr) return PySeqIter_New(o);
  PyObject* const it = iter(o);
  if (it == nullptr) reword_uncallable(o, "__iter__");
  if (it == nullptr || PyIter_Check(it)) return it;
  const std::string text = "iter() returned non-iterator of type '" + cut_name(it, kMidName) + "'";
  Py_DECREF(it);
  return raise(PyExc_TypeError, text);
}

PyObject* str_of(PyObject* o) {
  if (PyErr_CheckSignals() != 0) return nullptr;
  if (PyUnicode_CheckExact(o)) return Py_NewRef(o);
  const PyRef argument = only_argument(o);
  const reprfunc str = Py_TYPE(o)->tp_str;
  if (!argument && str == nullptr) return PyObject_Repr(o);  // never for a class made ready
  // An exception may hold itself, or a chain of exceptions, as its argument: the depth is
  // bounded as the interpreter bounds it, with its RecursionError.
  if (Py_EnterRecursiveCall(" while getting the str of an object") != 0) return nullptr;
  PyObject* const text = argument ? str_of(argument.get()) : str(o);
  Py_LeaveRecursiveCall();
  if (text == nullptr && !argument) reword_uncallable(o, "__str__");
  if (argument) return text;
  if (text == nullptr || PyUnicode_Check(text)) return text;
  const std::string refusal =
      "__str__ returned non-string (type " + cut_name(text, kLongName) + ")";
  Py_DECREF(text);
  return raise(PyExc_TypeError, refusal);
}

int truth_of(PyObject* o) {
  if (o == Py_True) return 1;
  if (o == Py_False || o == Py_None) return 0;
  PyTypeObject* const type = Py_TYPE(o);
  // Only a class defined in Python answers through a `__bool__` or `__len__` whose result is
  // checked.
  if (!PyType_HasFeature(type, Py_TPFLAGS_HEAPTYPE) || type->tp_as_number == nullptr) {
    return PyObject_IsTrue(o);
  }
  if (type->tp_as_number->nb_bool == nullptr) return length_truth(o);
  const std::optional<PyRef> method = special_method(type, "__bool__");
  if (!method) return -1;
  if (!*method) return PyObject_IsTrue(o);
  const PyRef result = PyRef::steal(call_special(method->get(), o));
  if (!result) return -1;
  if (!PyBool_Check(result.get())) {
    // "%s": the interpreter writes this class name whole.
    raise(PyExc_TypeError,
          std::string("__bool__ should return bool, returned ") + Py_TYPE(result.get())->tp_name);
    return -1;
  }
  return result.get() == Py_True ? 1 : 0;
}

namespace {

// `tp_name` after its last dot, cut to 200 bytes, as the interpreter's `%.200s` of
// `_PyType_Name` writes it.
std::string short_name(PyObject* o) {
  const std::string_view full = Py_TYPE(o)->tp_name;
  const std::size_t dot = full.rfind('.');
  return cut_text(dot == std::string_view::npos ? full : full.substr(dot + 1), kLongName);
}

}  // namespace

PyObject* fspath_of(PyObject* o) {
  if (PyUnicode_Check(o) || PyBytes_Check(o)) return Py_NewRef(o);
  const std::optional<PyRef> method = special_method(Py_TYPE(o), "__fspath__");
  if (!method) return nullptr;
  if (!*method || method->get() == Py_None) {
    return raise(PyExc_TypeError,
                 "expected str, bytes or os.PathLike object, not " + short_name(o));
  }
  PyRef path = PyRef::steal(call_special(method->get(), o));
  if (!path || PyUnicode_Check(path.get()) || PyBytes_Check(path.get())) return path.release();
  return raise(PyExc_TypeError, "expected " + short_name(o) +
                                    ".__fspath__() to return str or bytes, not " +
                                    short_name(path.get()));
}

PyObject* attribute_of(PyObject* o, const char* name) {
  PyTypeObject* const type = Py_TYPE(o);
  // Through the generic lookup, an attribute that no class along the MRO defines, or a slot
  // not set, is refused by the interpreter before any code of the caller runs.
  std::optional<PyRef> found;
  if (type->tp_getattro == PyObject_GenericGetAttr) {
    found = special_method(type, name);
    if (!found) return nullptr;
  }
  PyObject* const value = PyObject_GetAttrString(o, name);
  if (value != nullptr || !found || !PyErr_ExceptionMatches(PyExc_AttributeError)) return value;
  PyObject* const descriptor = found->get();
  const bool slot = descriptor != nullptr && Py_IS_TYPE(descriptor, &PyMemberDescr_Type);
  if (descriptor != nullptr && !slot) return nullptr;  // what a descriptor (a property) raised
  (void)HeldException::take();                         // the refusal, worded below
  const PyRef key = PyRef::steal(PyUnicode_FromString(name));
  if (!key) return nullptr;
  // An unset slot names the class fully ("%T"), a missing attribute by its cut `tp_name`.
  std::string text(1, '\'');
  if (slot) {
    const PyRef full = PyRef::steal(PyType_GetFullyQualifiedName(type));
    if (!full) return nullptr;
    text.append(utf8_text(full.get()));
  } else {
    text.append(cut_name(o, kMidName));
  }
  text.append("' object has no attribute '").append(name).append("'");
  return raise_attribute_error(text, key.get(), o);
}

}  // namespace zelkmodel::python
