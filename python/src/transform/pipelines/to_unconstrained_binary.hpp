// to_unconstrained_binary.hpp: PyToUnconstrainedBinaryPipeline, whose static method
// `create(penalty_factor)` hands out the ready-made pipeline "constrained-to-unconstrained"
// as a PyPipeline.
#pragma once

#include <Python.h>

namespace zelkmodel::python {

/// The class (borrowed), built on first use; nullptr with an exception set. No constructor,
/// not subclassable.
[[nodiscard]] PyTypeObject* to_unconstrained_binary_pipeline_type();

}  // namespace zelkmodel::python
