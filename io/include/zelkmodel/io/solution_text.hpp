// solution_text.hpp: the str and repr of a solution, its print order of rows and the summary
// that closes both tables (see solution_table.hpp for the tables themselves).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "zelkmodel/core/solution.hpp"
#include "zelkmodel/io/format_opt.hpp"

namespace zelkmodel::io {

/// The str: the default case prints the column table with the default limits; the print
/// options print the table of their layout with their limits. The whole text is built
/// before anything is appended. The plain case is an internal fault ("not yet
/// implemented"): the core has no text of a solution.
void fmt(std::string& out, const core::Solution& solution, const FormatOpt& opt);

/// The repr, "Solution(samples=[[1, 2.5]], obj_values=None, raw_energies=None, counts=[1],
/// constraints=[], variable_bounds=[], feasible=None, runtime=None, n_samples=1,
/// variable_names=[x, y], sense=Minimize)", rows in stored order; per row, constraint
/// results as "{c1: True, c2: False}" and bound results as "[True, False]" in column order.
/// The plain case writes the structural form "Solution { samples: {...}, counts: [...], ...
/// }". An entry missing from a list that is too short (or a variable missing from the
/// bound results) is written "?".
void dbg(std::string& out, const core::Solution& solution, const FormatOpt& opt);

/// The row indices in print order: a stable sort, first difference deciding, by feasible
/// before infeasible (when feasibility is present), better objective value (smaller for
/// Minimize, larger for Maximize; when present), better raw energy (likewise), larger
/// count. Values that compare neither way (equal, NaN, or missing from a short list) fall
/// through, so rows equal on every key keep their order; the comparison is therefore no
/// strict weak order, and a merge sort that only moves a row ahead of a strictly worse one
/// decides. Empty without columns. O(rows log rows). Counts its rows on `poll`; once that has
/// stopped, the order is incomplete.
[[nodiscard]] std::vector<std::size_t> row_order(const core::Solution& solution,
                                                 RenderPoll* poll = nullptr);

/// Appends "\n\nTotal samples: {}\nUnique samples: {}\nTotal variables: {}" and, with a
/// timing, "\n\nTiming:\nTotal: {}s" (0 when the end lies before the start) and, with QPU
/// time, "\nQPU: {}s"; seconds in the number text.
void append_summary_block(std::string& out, const core::Solution& solution);

/// `append_summary_block` into a new string.
[[nodiscard]] std::string summary_block(const core::Solution& solution);

}  // namespace zelkmodel::io
