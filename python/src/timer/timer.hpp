// timer.hpp: PyTimer, a started stopwatch whose `stop` gives a PyTiming.
#pragma once

#include <Python.h>

namespace zelkmodel::python {

/// The class PyTimer (borrowed), built on first use; added to the module, no constructor.
/// nullptr with an exception set when building fails.
[[nodiscard]] PyTypeObject* timer_type();

}  // namespace zelkmodel::python
