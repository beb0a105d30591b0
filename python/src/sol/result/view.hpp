// view.hpp: PyResultView, one live row of a solution with its per-row data, and
// PyResultIterator, which walks the rows.
#pragma once

#include <Python.h>

#include <cstdint>

#include "sol/solution.hpp"

namespace zelkmodel::python {

/// A new PyResultView of `row` of the solution in `cell` (shared, not copied). Whether the
/// row exists is asked at each access, not here.
[[nodiscard]] PyObject* new_result_view(SolutionCell cell, std::uint64_t row);

/// A new PyResultIterator over the rows of `cell`, from row 0; the row count is read at
/// every step, so it follows a solution that changes meanwhile.
[[nodiscard]] PyObject* new_result_iterator(SolutionCell cell);

}  // namespace zelkmodel::python
