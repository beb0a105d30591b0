#include "binding/protocols.hpp"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "binding/caller_code.hpp"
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

// Whether the interpreter would call `m`, a special method found on a class, as it stands and
// refuse it: it cannot be called and does not bind (no `__get__`), so no code of the caller's
// would run.
bool refused_as_called(PyObject* m) {
  return m != nullptr && !PyCallable_Check(m) && Py_TYPE(m)->tp_descr_get == nullptr;
}

// The interpreter's refusal of a call of `f`, in the module's words. Returns nullptr.
PyObject* refuse_call(PyObject* f) {
  return raise(PyExc_TypeError, object_refusal(f, "is not callable"));
}

// The special methods whose call a slot makes, checked before the slot runs.
enum class Special : unsigned char { Index, Float, Iter, Str, Call };
constexpr const char* kSpecialNames[] = {"__index__", "__float__", "__iter__", "__str__",
                                         "__call__"};

// Classes whose special method was found to be a function or a method descriptor, by version
// tag: objects whose class makes them callable for good. A tag names one state of a class and
// its bases (an assignment to any of them changes it) and is never given out again, so a class
// seen here with its current tag needs no second look. Every use holds the interpreter lock.
struct CallableSeen {
  const PyTypeObject* type = nullptr;
  unsigned int tag = 0;
};
constexpr std::size_t kSeenSlots = 64;
std::array<std::array<CallableSeen, kSeenSlots>, std::size(kSpecialNames)> callable_seen;

CallableSeen& seen_slot(const PyTypeObject* type, Special which) {
  const auto at = (reinterpret_cast<std::uintptr_t>(type) >> 4) % kSeenSlots;
  return callable_seen[static_cast<std::size_t>(which)][at];
}

// Whether the special method `which` of a class defined in Python is set to an object that
// the slot behind it would refuse to call (`refused_as_called`); the refusal is then raised
// here, before the slot runs. nullopt with the error set when the lookup fails.
std::optional<bool> refuses_call(PyTypeObject* type, Special which) {
  if (!PyType_HasFeature(type, Py_TPFLAGS_HEAPTYPE)) return false;
  const unsigned int tag = type->tp_version_tag;
  CallableSeen& seen = seen_slot(type, which);
  if (tag != 0 && seen.type == type && seen.tag == tag) return false;
  const std::optional<PyRef> method =
      special_method(type, kSpecialNames[static_cast<std::size_t>(which)]);
  if (!method) return std::nullopt;
  PyObject* const m = method->get();
  if (!refused_as_called(m)) {
    const bool fixed =
        m != nullptr &&
        (PyFunction_Check(m) || PyType_HasFeature(Py_TYPE(m), Py_TPFLAGS_METHOD_DESCRIPTOR));
    if (fixed && tag != 0 && tag == type->tp_version_tag) seen = {type, tag};
    return false;
  }
  refuse_call(method->get());
  return true;
}

// Calls `f` with no arguments, refusing one that cannot be called as the interpreter's call
// would, but in the module's words.
PyObject* call_no_args(PyObject* f) {
  if (!PyCallable_Check(f)) return refuse_call(f);
  return by_caller([&] { return PyObject_CallNoArgs(f); });
}

// Calls the special method `method` found on the class of `self`, bound as the slots bind it.
PyObject* call_special(PyObject* method, PyObject* self) {
  if (PyType_HasFeature(Py_TYPE(method), Py_TPFLAGS_METHOD_DESCRIPTOR)) {
    return by_caller([&] { return PyObject_CallOneArg(method, self); });
  }
  const descrgetfunc bind = Py_TYPE(method)->tp_descr_get;
  if (bind == nullptr) return call_no_args(method);
  const PyRef bound = PyRef::steal(
      by_caller([&] { return bind(method, self, reinterpret_cast<PyObject*>(Py_TYPE(self))); }));
  return bound ? call_no_args(bound.get()) : nullptr;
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
  const std::optional<bool> refused = refuses_call(Py_TYPE(o), Special::Index);
  if (!refused || *refused) return nullptr;
  PyObject* const result = by_caller([&] { return Py_TYPE(o)->tp_as_number->nb_index(o); });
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
  if (!*method) return by_caller([&] { return PyObject_IsTrue(o); });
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
    const std::optional<bool> refused = refuses_call(Py_TYPE(o), Special::Float);
    if (!refused || *refused) return -1.0;
    const PyRef result = PyRef::steal(by_caller([&] { return number->nb_float(o); }));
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
  const std::optional<bool> uncallable = refuses_call(type, Special::Iter);
  if (!uncallable || *uncallable) return nullptr;
  PyObject* const it = by_caller([&] { return iter(o); });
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
  if (!argument) {
    const std::optional<bool> refused = refuses_call(Py_TYPE(o), Special::Str);
    if (!refused || *refused) return nullptr;
  }
  // An exception may hold itself, or a chain of exceptions, as its argument: the depth is
  // bounded as the interpreter bounds it, with its RecursionError.
  if (Py_EnterRecursiveCall(" while getting the str of an object") != 0) return nullptr;
  PyObject* const text = argument ? str_of(argument.get()) : by_caller([&] { return str(o); });
  Py_LeaveRecursiveCall();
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
    return by_caller([&] { return PyObject_IsTrue(o); });
  }
  if (type->tp_as_number->nb_bool == nullptr) return length_truth(o);
  const std::optional<PyRef> method = special_method(type, "__bool__");
  if (!method) return -1;
  if (!*method) return by_caller([&] { return PyObject_IsTrue(o); });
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

PyObject* call_of(PyObject* f, std::initializer_list<PyObject*> args) {
  if (!PyCallable_Check(f)) return refuse_call(f);
  // A class defined in Python calls through its `__call__`, which the interpreter calls in turn.
  const std::optional<bool> refused = refuses_call(Py_TYPE(f), Special::Call);
  if (!refused || *refused) return nullptr;
  return by_caller([&] { return PyObject_Vectorcall(f, std::data(args), args.size(), nullptr); });
}

namespace {

// Whether `d`, found along the class's MRO, is a slot of `o` (a member descriptor of a class
// `o` is an instance of) that holds no value: reading it is refused. A member descriptor of
// another class is left to its `__get__`, which refuses `o`.
bool unset_slot(PyObject* d, PyObject* o) {
  if (!Py_IS_TYPE(d, &PyMemberDescr_Type) || !PyObject_TypeCheck(o, PyDescr_TYPE(d))) {
    return false;
  }
  const PyMemberDef* const member = reinterpret_cast<PyMemberDescrObject*>(d)->d_member;
  return member->type == Py_T_OBJECT_EX &&
         *reinterpret_cast<PyObject**>(reinterpret_cast<char*>(o) + member->offset) == nullptr;
}

// The interpreter's refusal of attribute `name` of `o`, in the module's words: an unset slot
// names the class fully ("%T"), a missing attribute by its cut `tp_name`.
PyObject* refuse_attribute(PyObject* o, const char* name, bool slot) {
  const PyRef key = PyRef::steal(PyUnicode_FromString(name));
  if (!key) return nullptr;
  std::string text(1, '\'');
  if (slot) {
    const PyRef full = PyRef::steal(PyType_GetFullyQualifiedName(Py_TYPE(o)));
    if (!full) return nullptr;
    text.append(utf8_text(full.get()));
  } else {
    text.append(cut_name(o, kMidName));
  }
  text.append("' object has no attribute '").append(name).append("'");
  return raise_attribute_error(text, key.get(), o);
}

// `d.__get__(o, type(o))`. The member and getset descriptors of classes defined in C read a
// field; any other runs code of the caller's (a property's getter, a `__get__`).
PyObject* descriptor_get(descrgetfunc get, PyObject* d, PyObject* o) {
  const auto read = [&] { return get(d, o, reinterpret_cast<PyObject*>(Py_TYPE(o))); };
  if (Py_IS_TYPE(d, &PyMemberDescr_Type) || Py_IS_TYPE(d, &PyGetSetDescr_Type)) return read();
  return by_caller(read);
}

// The value of `name` in the instance dict of `o`: a new reference, nullptr when absent (false)
// or with the error set (true in `failed`).
PyObject* instance_value(PyObject* o, const char* name, bool& failed) {
  PyTypeObject* const type = Py_TYPE(o);
  failed = false;
  if (type->tp_dictoffset == 0 && !PyType_HasFeature(type, Py_TPFLAGS_MANAGED_DICT)) {
    return nullptr;
  }
  const PyRef dict = PyRef::steal(PyObject_GenericGetDict(o, nullptr));
  const PyRef key = PyRef::steal(dict ? PyUnicode_FromString(name) : nullptr);
  PyObject* value = nullptr;
  // A key of the caller's own class with the same hash compares with code of the caller's.
  failed = !key || by_caller([&] { return PyDict_GetItemRef(dict.get(), key.get(), &value); }) < 0;
  return value;
}

}  // namespace

PyObject* attribute_of(PyObject* o, const char* name) {
  PyTypeObject* const type = Py_TYPE(o);
  if (type->tp_getattro != PyObject_GenericGetAttr) {
    const auto lookup = [&] { return PyObject_GetAttrString(o, name); };
    // A class defined in Python looks attributes up with code of its own.
    return PyType_HasFeature(type, Py_TPFLAGS_HEAPTYPE) ? by_caller(lookup) : lookup();
  }
  // The generic lookup, step by step, so that a refusal is known to be the interpreter's
  // before it is made: a data descriptor along the MRO, the instance dict, any other
  // descriptor, the class attribute itself, else no such attribute.
  std::optional<PyRef> found = special_method(type, name);
  if (!found) return nullptr;
  PyObject* const d = found->get();
  const descrgetfunc get = d != nullptr ? Py_TYPE(d)->tp_descr_get : nullptr;
  if (get != nullptr && Py_TYPE(d)->tp_descr_set != nullptr) {
    if (unset_slot(d, o)) return refuse_attribute(o, name, true);
    return descriptor_get(get, d, o);
  }
  bool failed = false;
  if (PyObject* const value = instance_value(o, name, failed)) return value;
  if (failed) return nullptr;
  if (get != nullptr) return descriptor_get(get, d, o);
  if (d != nullptr) return found->release();
  return refuse_attribute(o, name, false);
}

}  // namespace zelkmodel::python
