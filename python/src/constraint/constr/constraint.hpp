// constraint.hpp: PyConstraint, the Python handle of one constraint.
#pragma once

#include <Python.h>

#include <optional>
#include <string_view>

#include "binding/converter.hpp"
#include "binding/shared.hpp"
#include "utilities/operands.hpp"
#include "zelkmodel/core/constraint.hpp"

namespace zelkmodel::python {

using ConstraintCell = Shared<core::Constraint>;

[[nodiscard]] PyTypeObject* constraint_type();

/// A new PyConstraint over a new cell holding `c`.
[[nodiscard]] PyObject* new_constraint(core::Constraint c);
/// A new PyConstraint sharing `cell`.
[[nodiscard]] PyObject* new_constraint(ConstraintCell cell);

/// The cell of a PyConstraint, or nullptr when `o` is none.
[[nodiscard]] const ConstraintCell* constraint_cell(PyObject* o);

/// A PyConstraint argument, as `constraint_cell` gives it.
using ConstraintArg = Found<constraint_cell, "PyConstraint">;

/// The constraint `lhs cmp rhs` (offsets moved to the right side) as a new PyConstraint;
/// what the constructor and the comparison operators of variables and expressions build.
/// nullptr with the exception set.
[[nodiscard]] PyObject* make_constraint(const OpsOther& lhs, const OpsOther& rhs,
                                        core::Comparator cmp, std::optional<std::string_view> name);

}  // namespace zelkmodel::python
