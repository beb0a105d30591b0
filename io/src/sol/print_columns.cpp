/*
 * Renders a solution as a table with a line for each sample and a table column for each variable.
 * print_columns takes the print order, cuts it to the line limit and builds the metadata cells
 * first, because their widths decide how much of the line ColumnTable may still fill. Variable
 * columns are then added until one does not fit, and an elision marker stands for the rest. Header
 * and sample lines are joined from cells padded to the same widths, so both must keep the same
 * column order.
 */
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "sol/row_data.hpp"
#include "sol/text_width.hpp"
#include "zelkmodel/io/solution_cells.hpp"
#include "zelkmodel/io/solution_table.hpp"
#include "zelkmodel/io/solution_text.hpp"

namespace zelkmodel::io {
namespace {

using core::Column;
using core::Solution;
using sol::char_count;
using sol::value_cell;

constexpr std::string_view kRule = "│";  // U+2502
constexpr std::string_view kElision = "...";

// Cells of one row, as appended to the line.
using Cells = std::vector<std::string>;
// A recorded column width; nullopt is the elision marker.
using Width = std::optional<std::uint64_t>;

struct Metadata {
  std::vector<Cells> cells;  // per printed row: feasibility, raw, objective, count
  // The widths start at the lengths of the headers raw, obj and count, so those always fit.
  std::uint64_t raw = 3, obj = 3, count = 5;
};

std::string real_or_unknown(const std::optional<std::vector<double>>& list, std::size_t row,
                            std::uint64_t width) {
  const double* v = sol::entry(list, row);
  return v != nullptr ? real_cell(*v, width) : "?";
}

Metadata build_metadata(const Solution& s, const std::vector<std::size_t>& rows,
                        std::uint64_t col_len) {
  Metadata m;
  for (const std::size_t row : rows) {
    const std::optional<bool> feasible = sol::flag(s.feasible(), row);
    const std::uint64_t* count = sol::entry(s.counts(), row);
    Cells& c = m.cells.emplace_back();
    // Four characters like the header feas, so this cell needs no measuring.
    c.push_back(!feasible ? "   ?" : *feasible ? "   t" : "   f");
    c.push_back(real_or_unknown(s.raw_energies(), row, col_len));
    c.push_back(real_or_unknown(s.obj_values(), row, col_len));
    c.push_back(count != nullptr ? count_cell(*count, col_len) : "?");
    m.raw = std::max<std::uint64_t>(m.raw, char_count(c[1]));
    m.obj = std::max<std::uint64_t>(m.obj, char_count(c[2]));
    m.count = std::max<std::uint64_t>(m.count, char_count(c[3]));
  }
  // The final widths are known only after the last row, so padding takes a second pass.
  for (Cells& c : m.cells) {
    c[1] = sol::right_aligned(c[1], m.raw);
    c[2] = sol::right_aligned(c[2], m.obj);
    c[3] = sol::right_aligned(c[3], m.count);
  }
  return m;
}

// The cell of `column` at `row`; Binary and Spin already right-aligned to `width`.
class ColumnTable {
 public:
  ColumnTable(const Solution& s, const SolutionPrintOptions& o, std::vector<std::size_t> rows)
      : s_(s), o_(o), rows_(std::move(rows)), vars_(rows_.size()) {}

  // Adds columns while they fit; `running` is the line width used so far.
  void add_columns(std::uint64_t running) {
    for (const auto& [name, column] : s_.columns()) {
      // The cells go in before the fit is known; elide takes them out again.
      const std::uint64_t w = append_column(name, column);
      if (running + w + 1 <= o_.max_line_len) {
        widths_.emplace_back(w);
        running += w + 1;
        continue;
      }
      // A blank and the three dots need four characters.
      elide(running + 4 <= o_.max_line_len);
      return;
    }
  }

  [[nodiscard]] const std::vector<Cells>& vars() const { return vars_; }

  void append_headers(Cells& header) const {
    std::size_t k = 0;
    for (const auto& [name, column] : s_.columns()) {
      // Columns after the elision marker have no recorded width and get no header.
      if (k == widths_.size()) break;
      const Width& w = widths_[k++];
      header.push_back(w ? sol::right_aligned(sol::cut_chars(name, *w), *w) : "   ");
    }
  }

 private:
  // Appends the column's cells, right-aligned to its width, to every printed row.
  std::uint64_t append_column(std::string_view name, const Column& column) {
    // A long name counts only up to max_col_len, but wide cells can still push the column beyond
    // that.
    std::uint64_t w =
        std::max<std::uint64_t>(std::min<std::uint64_t>(o_.max_col_len, char_count(name)),
                                sol::min_cell_width(column.kind()).in_columns);
    Cells cells;
    for (const std::size_t row : rows_) {
      cells.push_back(value_cell(column, row, w, o_.max_col_len));
      w = std::max<std::uint64_t>(w, char_count(cells.back()));
    }
    // `w` may have grown after the first cells were made, so all are aligned to the final width.
    for (std::size_t i = 0; i < rows_.size(); ++i)
      vars_[i].push_back(sol::right_aligned(cells[i], w));
    return w;
  }

  // The column just appended does not fit: it becomes "...", or, when even that does not
  // fit, it and the column before it do.
  void elide(bool elision_fits) {
    for (Cells& cells : vars_) {
      cells.pop_back();
      if (!elision_fits && !cells.empty()) cells.pop_back();
      cells.emplace_back(kElision);
    }
    // The column that failed to fit has no entry in widths_ yet, so a line loses two cells where
    // widths_ loses one, and both end with the same length.
    if (!elision_fits && !widths_.empty()) widths_.pop_back();
    widths_.emplace_back(std::nullopt);
  }

  const Solution& s_;
  const SolutionPrintOptions& o_;
  std::vector<std::size_t> rows_;
  std::vector<Cells> vars_;
  // One entry for each cell in a line of vars_; a nullopt can only be the last.
  std::vector<Width> widths_;
};

void append_joined(std::string& out, const Cells& cells) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out += ' ';
    out += cells[i];
  }
}

void append_metadata_headers(Cells& header, const Metadata& m) {
  header.push_back("feas");
  header.push_back(sol::right_aligned("raw", m.raw));
  header.push_back(sol::right_aligned("obj", m.obj));
  header.push_back(sol::right_aligned("count", m.count));
}

}  // namespace

std::string print_columns(const Solution& solution, const SolutionPrintOptions& opt,
                          RenderPoll* poll) {
  // Cancellation gives an empty order: the table then has a header but no sample lines and no
  // closing dots.
  std::vector<std::size_t> rows = row_order(solution, poll);
  const std::size_t num_rows = rows.size();
  rows.resize(std::min<std::uint64_t>(num_rows, opt.max_lines));
  const ShowMetadata show = opt.show_metadata;
  Metadata meta;
  if (show != ShowMetadata::Hide) meta = build_metadata(solution, rows, opt.max_col_len);

  ColumnTable table(solution, opt, rows);
  // The 9 is feas with 4, three blanks between the metadata cells and two of the three characters
  // of " │ "; the third is covered by the w + 1 of the first column. With widths 3, 3 and 5 the
  // start is 20.
  table.add_columns(show == ShowMetadata::Hide ? 0 : meta.raw + meta.obj + meta.count + 9);

  Cells header;
  if (show == ShowMetadata::Before) {
    append_metadata_headers(header, meta);
    header.emplace_back(kRule);
  }
  table.append_headers(header);
  if (show == ShowMetadata::After) {
    header.emplace_back(kRule);
    append_metadata_headers(header, meta);
  }

  std::string out;
  append_joined(out, header);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    out += '\n';
    if (show == ShowMetadata::Before) {
      append_joined(out, meta.cells[i]);
      out += " │ ";
    }
    append_joined(out, table.vars()[i]);
    if (show == ShowMetadata::After) {
      out += " │ ";
      append_joined(out, meta.cells[i]);
    }
  }
  if (solution.num_columns() > 0 && rows.size() < num_rows) out += "\n...";
  append_summary_block(out, solution);
  return out;
}

}  // namespace zelkmodel::io
