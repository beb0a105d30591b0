// action_type.hpp: PyActionType, what one step did, as Python sees it.
//
// The class holds its six members as class attributes (`PyActionType.DidNothing` is always
// the same object); every conversion of a native value makes a new instance.
#pragma once

#include <Python.h>

#include <optional>

#include "zelkmodel/transform/action_type.hpp"

namespace zelkmodel::python {

/// The class PyActionType (borrowed), built on first use; nullptr with an exception set.
/// No constructor, not subclassable, unhashable.
[[nodiscard]] PyTypeObject* action_type_type();

/// A new instance holding `action`, or nullptr with an exception set.
[[nodiscard]] PyObject* new_action_type(transform::ActionType action);

/// The value of `o` when it is a PyActionType, else nullopt (nothing raised).
[[nodiscard]] std::optional<transform::ActionType> action_type_value(PyObject* o);

}  // namespace zelkmodel::python
