// variable.hpp: PyVariable, the Python handle of one decision variable.
#pragma once

#include <Python.h>

#include "binding/converter.hpp"
#include "binding/type_cell.hpp"
#include "zelkmodel/core/var_ref.hpp"

namespace zelkmodel::python {

[[nodiscard]] PyTypeObject* variable_type();

/// A new PyVariable designating `var`, or nullptr with an exception set.
[[nodiscard]] PyObject* new_variable(core::VarRef var);

/// The reference of a PyVariable, or nullptr when `o` is none.
[[nodiscard]] const core::VarRef* variable_ref(PyObject* o);

/// A PyVariable argument, as `variable_ref` gives it.
using VarArg = Found<variable_ref, "PyVariable">;

/// The capsule exchange methods of PyVariable.
MethodBlock variable_capsule_block();

}  // namespace zelkmodel::python
