// solution_table.hpp: a solution printed as a table, one line per sample (column layout) or
// one line per variable (row layout), each closed by the summary block.
//
// Column layout, default options:
//   x    y │ feas raw  obj count
//   1 -1.0 │    t   ?  0.0     2
// Row layout, metadata before:
//     feasible     t     t     f
//   ────────────────────────────
//            x     1     1     0
#pragma once

#include <string>

#include "zelkmodel/core/solution.hpp"
#include "zelkmodel/io/format_opt.hpp"

namespace zelkmodel::io {

/// The column layout: a header of variable names (cut to their column widths) and metadata
/// headers "feas raw obj count" on the side `show_metadata` names, behind "│"; then one
/// line per row in `row_order`, at most `max_lines` and "\n..." when rows were left out;
/// then the summary block. Columns are added while the line stays within `max_line_len`;
/// the first that does not fit (with the previous one when even "..." does not fit) is
/// replaced by "...". `max_var_name_len` and `layout` are not read. Only the printed rows
/// are formatted. A width above 65535 (from a huge `max_col_len`) is an internal fault.
[[nodiscard]] std::string print_columns(const core::Solution& solution,
                                        const SolutionPrintOptions& opt,
                                        RenderPoll* poll = nullptr);

/// The row layout: one line per variable (the first `max_lines`, "\n..." after them when
/// there are more), labelled by its name cut to `max_var_name_len`, one column per sample in
/// `row_order`; the metadata lines "feasible", "raw energy", "objective value" and "count"
/// before or after, set off by a rule of "─"; then the summary block. Samples are shown
/// while every line fits `max_line_len`; lines cut short end in " ...". `layout` is not
/// read. A width above 65535 is an internal fault. Both count the rows they order on `poll`
/// (see `row_order`); once it has stopped, the text is incomplete.
[[nodiscard]] std::string print_rows(const core::Solution& solution,
                                     const SolutionPrintOptions& opt, RenderPoll* poll = nullptr);

}  // namespace zelkmodel::io
