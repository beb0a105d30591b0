// cache_values.hpp: the two conversions between cached elements and Python objects.
//
//   PyObject* o = cache_element_to_py(transform::MaxBias{2.0});   // a new MaxBias object
//   auto e = cache_element_from_py(PyRef::steal(tuple_of_strs));   // SlackVariables
#pragma once

#include <Python.h>

#include <optional>

#include "binding/py_ref.hpp"
#include "zelkmodel/transform/analysis_cache_element.hpp"

namespace zelkmodel::python {

/// A new Python object for `element`, built over a copy of its content on every call:
/// IfElseInfo, MaxBias, PyBinarySpinInfo, MinConstraintValues, PyModelSpecs, a list of str
/// for slack variables, IntegerToBinaryInfo; a Py element gives its own object (a new
/// reference). nullptr with an exception set when an object cannot be made.
[[nodiscard]] PyObject* cache_element_to_py(const transform::AnalysisCacheElement& element);
/// As above, the element's maps moved into the new object instead of copied.
[[nodiscard]] PyObject* cache_element_to_py(transform::AnalysisCacheElement&& element);

/// The element for a value that an analysis written in Python returned (taken over): an
/// object of one of the six info classes (PyModelSpecs included) gives a copy of its
/// element; a str, or anything that is neither such an object nor a sequence whose items are
/// all str, is kept as the object itself; such a sequence gives its texts as slack variable
/// names. Leaves no exception pending; nullopt only when reading the sequence raised a
/// fatal exception (KeyboardInterrupt, ...), which the entry point raises.
[[nodiscard]] std::optional<transform::AnalysisCacheElement> cache_element_from_py(PyRef object);

}  // namespace zelkmodel::python
