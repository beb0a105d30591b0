// protocols.hpp: the interpreter's conversions of a caller's object, refused in the module's
// own words.
//
// The interpreter refuses an object of the wrong class with a text that names the class
// ("'{name}' object is not iterable"), and a caller may name a class anything. These functions
// run the protocol of the interpreter's call they stand for (the same slots in the same order,
// the same results, the same signal check), but check the class, and what a slot returned,
// themselves: a refusal is raised through `raise` in the interpreter's words, its cut of a
// class name included, and so shown by the rule of every error text. Whatever a slot of the
// caller raises (the caller's `__index__`, `__iter__`, ...) passes on as that very object. The
// interpreter's refusals made before any code of the caller runs are worded here too: a
// special method set to an object that cannot be called, a missing attribute or unset slot. A
// refusal the interpreter makes deeper inside code of the caller (a `__len__` behind a
// caller's own `__bool__`, a `__call__` that is itself no callable) cannot be told apart from
// the caller's own exception, and passes on as the interpreter made it.
//
//   const PyRef it = PyRef::steal(iter_of(o));  // not PyObject_GetIter(o)
//   if (!it) return nullptr;
#pragma once

#include <Python.h>

namespace zelkmodel::python {

/// `PyNumber_Index(o)`: a new reference to an exact int, or nullptr with the error set.
[[nodiscard]] PyObject* index_of(PyObject* o);

/// `PyFloat_AsDouble(o)`: -1.0 with the error set when `o` does not convert.
[[nodiscard]] double double_of(PyObject* o);

/// `PyObject_GetIter(o)`: a new reference to an iterator, or nullptr with the error set.
[[nodiscard]] PyObject* iter_of(PyObject* o);

/// `PyObject_Str(o)`: a new reference to a str, or nullptr with the error set. Like the
/// interpreter's call, it first runs the pending signal handlers (`PyErr_CheckSignals`), so a
/// Ctrl-C stops it. The str of an exception of one argument is that argument's, checked as
/// here.
[[nodiscard]] PyObject* str_of(PyObject* o);

/// `PyObject_IsTrue(o)`: 1, 0, or -1 with the error set.
[[nodiscard]] int truth_of(PyObject* o);

/// `PyOS_FSPath(o)`: a new reference to a str or bytes, or nullptr with the error set.
[[nodiscard]] PyObject* fspath_of(PyObject* o);

/// `PyObject_GetAttrString(o, name)`: a new reference, or nullptr with the error set. When the
/// class of `o` looks attributes up generically (no `__getattr__` or `__getattribute__` of
/// its own), the interpreter's refusal of an attribute that no class along its MRO defines and
/// the instance lacks, or of a slot not set, is worded here, with the `name` and `obj` the
/// interpreter gives it; any other AttributeError (of a property, of `__getattr__`) passes on
/// as it is.
[[nodiscard]] PyObject* attribute_of(PyObject* o, const char* name);

}  // namespace zelkmodel::python
