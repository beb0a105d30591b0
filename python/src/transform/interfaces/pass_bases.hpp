// pass_bases.hpp: the base classes from which Python code derives its own passes:
// PyTransformationPass, PyAnalysisPass and PyMetaAnalysisPass.
//
// They hold no state. `name`, `run` and `backwards` raise NotImplementedError until a
// subclass overrides them; `requires` and `invalidates` give new empty lists. The native
// machinery reads `name`, `requires` and `invalidates` of a subclass instance and calls its
// `_run` and `_backwards` (see adapters.hpp).
#pragma once

#include <Python.h>

namespace zelkmodel::python {

/// The classes (borrowed), built on first use; nullptr with an exception set. All three
/// can be subclassed.
[[nodiscard]] PyTypeObject* transformation_pass_base_type();
[[nodiscard]] PyTypeObject* analysis_pass_base_type();
[[nodiscard]] PyTypeObject* meta_analysis_pass_base_type();

}  // namespace zelkmodel::python
