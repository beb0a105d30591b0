// info.hpp: the Python classes of the analysis results that a cache read or an analysis hands
// out: IfElseInfo, MaxBias, MinConstraintValues, IntegerToBinaryInfo and PyBinarySpinInfo.
//
// None of them is added to the module, has a constructor or can be subclassed. Each object
// holds its own copy of one element and never changes; every attribute read builds a new
// Python value.
#pragma once

#include <Python.h>

#include "zelkmodel/transform/binary_spin_info.hpp"
#include "zelkmodel/transform/if_else_info.hpp"
#include "zelkmodel/transform/integer_to_binary_info.hpp"
#include "zelkmodel/transform/max_bias.hpp"
#include "zelkmodel/transform/min_constraint_values.hpp"

namespace zelkmodel::python {

/// New objects holding a copy of the element, or nullptr with an exception set.
[[nodiscard]] PyObject* new_if_else_info(const transform::IfElseInfo& info);
[[nodiscard]] PyObject* new_max_bias(const transform::MaxBias& info);
[[nodiscard]] PyObject* new_min_constraint_values(const transform::MinConstraintValues& info);
[[nodiscard]] PyObject* new_integer_to_binary_info(transform::IntegerToBinaryInfo info);
[[nodiscard]] PyObject* new_binary_spin_info(transform::BinarySpinInfo info);

/// The element held by `o` when it is an object of that class, else nullptr (nothing
/// raised). The pointer lives as long as `o`; the value never changes.
[[nodiscard]] const transform::IfElseInfo* if_else_info_of(PyObject* o);
[[nodiscard]] const transform::MaxBias* max_bias_of(PyObject* o);
[[nodiscard]] const transform::MinConstraintValues* min_constraint_values_of(PyObject* o);
[[nodiscard]] const transform::IntegerToBinaryInfo* integer_to_binary_info_of(PyObject* o);
[[nodiscard]] const transform::BinarySpinInfo* binary_spin_info_of(PyObject* o);

}  // namespace zelkmodel::python
