// protocols.hpp: the interpreter's conversions of a caller's object, refused in the module's
// own words.
//
// The interpreter refuses an object of the wrong class with a text that names the class
// ("'{name}' object is not iterable"), and a caller may name a class anything. These functions
// run the protocol of the interpreter's call they stand for (the same slots in the same order,
// the same results, the same signal check), but check the class, and what a slot returned,
// themselves: a refusal is raised through `raise` in the interpreter's words, its cut of a
// class name included, and so shown by the rule of every error text. The refusals that the
// interpreter makes before any code of the caller's runs are checked before the call and worded
// here: a special method set to an object that cannot be called and does not bind (no
// `__get__`), a callable whose `__call__` is such an object, a missing attribute or an unset
// slot. Whatever the caller's code raises (its
// `__index__`, `__iter__`, a property, a callable) is recorded as the caller's where it is
// called (`raised_by_caller`) and passes on as that very object. A refusal the interpreter
// makes inside code of the caller's (a `__len__` behind a caller's own `__bool__`) is part of
// what that code raised.
//
//   const PyRef it = PyRef::steal(iter_of(o));  // not PyObject_GetIter(o)
//   if (!it) return nullptr;
#pragma once

#include <Python.h>

#include <initializer_list>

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

/// `f(*args)`, a call of the caller's callable `f`: a new reference, or nullptr with the error
/// set. An object that cannot be called, or whose class sets `__call__` to an object that
/// cannot be called and does not bind (no `__get__`), is refused in the module's words before
/// anything runs; what the call raised is the caller's (`raised_by_caller`).
[[nodiscard]] PyObject* call_of(PyObject* f, std::initializer_list<PyObject*> args);

/// `PyObject_GetAttrString(o, name)`: a new reference, or nullptr with the error set. When the
/// class of `o` looks attributes up generically (no `__getattr__` or `__getattribute__` of
/// its own), the lookup runs here step by step: an attribute that no class along its MRO
/// defines and the instance lacks, or a slot not set, is refused here before any code runs,
/// with the `name` and `obj` the interpreter gives the refusal; what a descriptor of the
/// caller's (a property) or a key of the instance dict raises is the caller's. The instance
/// dict of an object that keeps its attributes inline is made as reading `__dict__` makes it.
[[nodiscard]] PyObject* attribute_of(PyObject* o, const char* name);

}  // namespace zelkmodel::python
