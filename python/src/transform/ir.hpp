// ir.hpp: PyIR, the record of one pass-manager run.
//
// A record holds the transformed model, the final analysis cache, the execution log and a
// deep copy of the model as it entered the run (read only by `PyPassManager.backwards`).
// It never changes; every property read copies.
#pragma once

#include <Python.h>

#include <optional>

#include "binding/converter.hpp"
#include "zelkmodel/transform/ir.hpp"

namespace zelkmodel::python {

/// A shared hold of a PyIR object: its record stays readable while it lives.
using IrHold = SharedHold<transform::IR>;

/// The class PyIR (borrowed), built on first use; nullptr with an exception set. No
/// constructor, not subclassable, not bound to a thread.
[[nodiscard]] PyTypeObject* ir_type();

/// A new PyIR owning `ir`, or nullptr with an exception set.
[[nodiscard]] PyObject* new_ir(transform::IR ir);

/// A PyIR argument held shared for the call; TypeError "argument '{param}': ..." for another
/// object, or the hold's RuntimeError.
using IrArg = HeldArg<transform::IR, ir_type, "PyIR">;

}  // namespace zelkmodel::python
