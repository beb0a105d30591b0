// specs.hpp: PyModelSpecs, the immutable Python value of a model's specs (`types::Specs`).
#pragma once

#include <Python.h>

#include "binding/converter.hpp"
#include "zelkmodel/types/specs.hpp"

namespace zelkmodel::python {

/// The class PyModelSpecs (borrowed), built on first use; nullptr with an exception set if
/// building failed. Not subclassable.
[[nodiscard]] PyTypeObject* model_specs_type();

/// A new PyModelSpecs holding a copy of `s`, or nullptr with an exception set.
[[nodiscard]] PyObject* new_model_specs(const types::Specs& s);

/// The specs held by `o`, or nullptr (nothing raised) when `o` is no PyModelSpecs. The
/// pointer lives as long as `o`; the value never changes.
[[nodiscard]] const types::Specs* model_specs(PyObject* o);

/// A PyModelSpecs argument, as `model_specs` gives it.
using SpecsArg = Found<model_specs, "PyModelSpecs">;

}  // namespace zelkmodel::python
