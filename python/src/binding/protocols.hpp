// protocols.hpp: the interpreter's conversions of a caller's object, refused in the module's
// own words.
//
// The interpreter refuses an object of the wrong class with a text that names the class
// ("'{name}' object is not iterable"), and a caller may name a class anything. These functions
// run the protocol of the interpreter's call they stand for (the same slots in the same order,
// the same results), but check the class, and what a slot returned, themselves: a refusal is
// raised through `raise` in the interpreter's words, its cut of a class name included, and so
// shown by the rule of every error text. Whatever the slot raises (the caller's `__index__`,
// `__iter__`, ...) passes on as it is. A refusal the interpreter makes elsewhere (deeper inside
// a slot: a `__len__` behind a truth test, a special method that is no callable; or an
// attribute the object lacks) is shown by the rule when the entry point leaves
// (`show_interpreter_text`).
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

/// `PyObject_Str(o)`: a new reference to a str, or nullptr with the error set. The str of an
/// exception of one argument is that argument's, checked as here.
[[nodiscard]] PyObject* str_of(PyObject* o);

/// `PyObject_IsTrue(o)`: 1, 0, or -1 with the error set.
[[nodiscard]] int truth_of(PyObject* o);

}  // namespace zelkmodel::python
