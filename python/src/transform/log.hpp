// log.hpp: PyLogElement, one entry of a run's execution log.
#pragma once

#include <Python.h>

#include "zelkmodel/transform/log_element.hpp"

namespace zelkmodel::python {

/// The class PyLogElement (borrowed), built on first use; nullptr with an exception set. No
/// constructor, not subclassable, not bound to a thread.
[[nodiscard]] PyTypeObject* log_element_type();

/// A new PyLogElement holding a copy of `element` (its nested entries included), or nullptr
/// with an exception set.
[[nodiscard]] PyObject* new_log_element(const transform::LogElement& element);

}  // namespace zelkmodel::python
