// analysis.hpp: the Python classes of the four built-in analyses.
//
// Each object holds one native analysis and offers `name`, `requires` and
// `run(model, cache)`, which runs the analysis on the model under its read lock and returns
// the result's Python value (or None). The classes are not pass base classes: pass lists
// refuse them.
#pragma once

#include <Python.h>

#include "zelkmodel/transform/analysis_pass.hpp"

namespace zelkmodel::python {

/// The classes (borrowed), built on first use; nullptr with an exception set. None can be
/// subclassed.
[[nodiscard]] PyTypeObject* max_bias_analysis_type();
[[nodiscard]] PyTypeObject* specs_analysis_type();
[[nodiscard]] PyTypeObject* min_value_for_constraints_analysis_type();
[[nodiscard]] PyTypeObject* check_model_specs_analysis_type();

/// The native analysis of an object of one of the four classes (borrowed; lives as long as
/// `o` and never changes), or nullptr for any other object (nothing raised).
[[nodiscard]] const transform::AnalysisPass* builtin_analysis(PyObject* o);

}  // namespace zelkmodel::python
