// pipeline.hpp: PyPipeline, the Python object holding a native pipeline.
//
// A PyPipeline is bound to the thread that created it and may be subclassed. Its steps refer
// to the Python objects they were made from (passes written in Python, nested PyPipeline
// objects), so a nested pipeline is shared, not copied: its later changes reach the runs of
// the outer one.
#pragma once

#include <Python.h>

#include <optional>

#include "zelkmodel/transform/pass.hpp"
#include "zelkmodel/transform/pipeline.hpp"

namespace zelkmodel::python {

/// The class PyPipeline (borrowed), built on first use; nullptr with an exception set.
[[nodiscard]] PyTypeObject* pipeline_type();

/// Whether `o` is a PyPipeline or an instance of a subclass (nothing raised).
[[nodiscard]] bool is_pipeline(PyObject* o);

/// A new PyPipeline holding `pipeline`, bound to the calling thread; nullptr with an
/// exception set.
[[nodiscard]] PyObject* new_pipeline(transform::Pipeline pipeline);

/// A copy of the pipeline that `o` holds now (steps, sets, name, flag), taken under a shared
/// hold on the creating thread. nullopt with TypeError when `o` is no PyPipeline, or
/// RuntimeError for another thread or a conflicting hold.
[[nodiscard]] std::optional<transform::Pipeline> pipeline_snapshot(PyObject* o);

/// Appends `step` to the pipeline of `o` (the bookkeeping included) under an exclusive hold.
/// On failure the pipeline is unchanged; the error is the step's, or stands for the Python
/// exception kept for the entry point (`keep_pending_error`).
[[nodiscard]] Status pipeline_add(PyObject* o, transform::Pass step);

/// Removes the steps of the pipeline of `o` under an exclusive hold; errors as
/// `pipeline_add`.
[[nodiscard]] Status pipeline_clear(PyObject* o);

}  // namespace zelkmodel::python
