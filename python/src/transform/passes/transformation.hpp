// transformation.hpp: the Python classes of the six built-in transformation passes.
//
// Each object holds one native pass, fixed by its constructor, and offers `name`,
// `requires`, `invalidates`, `run(model, cache)` and `backwards(solution, cache)`. `run`
// works on a deep clone of the model in a new environment and returns a new
// PyTransformationOutcome; `backwards` works on a copy of the solution. The classes are not
// pass base classes: pass lists refuse them.
#pragma once

#include <Python.h>

#include "zelkmodel/transform/transformation_pass.hpp"

namespace zelkmodel::python {

/// The classes (borrowed), built on first use; nullptr with an exception set. None can be
/// subclassed.
[[nodiscard]] PyTypeObject* change_sense_pass_type();
[[nodiscard]] PyTypeObject* binary_spin_pass_type();
[[nodiscard]] PyTypeObject* integer_to_binary_pass_type();
[[nodiscard]] PyTypeObject* eq_to_quad_penalty_pass_type();
[[nodiscard]] PyTypeObject* ge_to_le_pass_type();
[[nodiscard]] PyTypeObject* le_to_eq_pass_type();

/// The native pass of an object of one of the six classes (borrowed; lives as long as `o`
/// and never changes), or nullptr for any other object (nothing raised).
[[nodiscard]] const transform::TransformationPass* builtin_transformation(PyObject* o);

}  // namespace zelkmodel::python
