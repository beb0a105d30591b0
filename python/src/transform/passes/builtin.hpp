// builtin.hpp: the native step of a built-in pass or analysis object.
#pragma once

#include <Python.h>

#include <optional>

#include "transform/passes/analysis.hpp"
#include "transform/passes/transformation.hpp"
#include "zelkmodel/transform/pass.hpp"

namespace zelkmodel::python {

/// A step holding a copy of the native pass of a built-in transformation or analysis object
/// (a Transformation or an Analysis step), or nullopt for any other object (nothing raised).
[[nodiscard]] inline std::optional<transform::Pass> builtin_pass(PyObject* o) {
  if (const transform::TransformationPass* p = builtin_transformation(o)) return p->clone_box();
  if (const transform::AnalysisPass* p = builtin_analysis(o)) return p->clone_box();
  return std::nullopt;
}

}  // namespace zelkmodel::python
