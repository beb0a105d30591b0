// pass_manager.hpp: PyPassManager, which runs models through a list of steps and maps
// solutions of the transformed model back.
//
// `run` works on a deep copy of the model (released from the caller's model as soon as it is
// copied) and returns a PyIR; `backwards` maps a copy of a solution back through the steps
// that the record's log covers and evaluates it against the record's input model. The
// manager is bound to the thread that created it; its step list only grows.
#pragma once

#include <Python.h>

namespace zelkmodel::python {

/// The class PyPassManager (borrowed), built on first use; nullptr with an exception set.
/// Not subclassable.
[[nodiscard]] PyTypeObject* pass_manager_type();

}  // namespace zelkmodel::python
