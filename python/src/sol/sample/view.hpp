// view.hpp: PySampleView, the live values of one solution row; PySampleIterator, which walks
// them; and PySamplesIterator, which stands for all rows of a solution.
#pragma once

#include <Python.h>

#include <cstdint>
#include <string>

#include "sol/solution.hpp"
#include "zelkmodel/core/assignment.hpp"
#include "zelkmodel/core/sample_view.hpp"
#include "zelkmodel/error/result.hpp"

namespace zelkmodel::python {

/// A new PySampleView of `row` of the solution in `cell` (shared, not copied).
[[nodiscard]] PyObject* new_sample_view(SolutionCell cell, std::uint64_t row);

/// The row of a PySampleView, or nullptr when `o` is none (nothing raised).
[[nodiscard]] const RowRef* sample_view_ref(PyObject* o);

/// A new PySampleIterator over the values of `row`, from column position 0.
[[nodiscard]] PyObject* new_sample_iterator(RowRef row);

/// A new PySamplesIterator over the rows of `cell`, from row 0.
[[nodiscard]] PyObject* new_samples_iterator(SolutionCell cell);

/// A cell value in its Python form: binary, spin and integer values as int, real values as
/// float. A new reference, or nullptr with an exception set.
[[nodiscard]] PyObject* assignment_to_python(const core::Assignment& a);

/// The value at `key` in the row, read under the solution's read lock
/// (`SampleView::try_get`; see there for the errors).
[[nodiscard]] Result<core::Assignment> row_value(const RowRef& row, const core::SampleKey& key);

/// The text of the row, "[1, -1, 2.5]", read under the solution's read lock. A column too
/// short for the row is an internal fault.
[[nodiscard]] std::string row_text(const RowRef& row);

}  // namespace zelkmodel::python
