// timing.hpp: PyTiming, the Python face of a run's timing (start, end, QPU seconds).
//
// Timings cross the Python boundary by value: `new_timing` wraps a copy, `TimingArg` copies
// one out, so a stored timing never follows later changes of a Python object.
#pragma once

#include <Python.h>

#include <optional>

#include "binding/converter.hpp"
#include "zelkmodel/core/timing.hpp"

namespace zelkmodel::python {

/// The class PyTiming (borrowed), built on first use; not added to the module, no
/// constructor. nullptr with an exception set when building fails.
[[nodiscard]] PyTypeObject* timing_type();

/// A new PyTiming holding a copy of `timing`, or nullptr with an exception set.
[[nodiscard]] PyObject* new_timing(const core::Timing& timing);

/// A PyTiming argument: a copy of its timing, taken under a shared hold; TypeError
/// "argument '{param}': ..." for any other object (None included), or the hold's
/// RuntimeError.
using TimingArg = HeldArg<core::Timing, timing_type, "PyTiming", copy_value<core::Timing>>;

}  // namespace zelkmodel::python
