/*
 * Renders a solution as a table with a line for each variable and a table column for each sample
 * in print order; column 0 holds the labels. Lines are built one after another, widening the
 * shared column widths and lowering the shared count of visible columns when one runs out of room.
 * Rendering makes the final cut and pads, so it must come after all lines are added. Variable
 * lines must go in before metadata lines, since print_rows splits the rendered texts at the count
 * taken between the two.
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

// A label and the cells of table columns 1, 2, ...
struct Line {
  std::string label;
  std::vector<std::string> cells;
};

class RowTable {
 public:
  RowTable(const Solution& s, const SolutionPrintOptions& o, RenderPoll* poll)
      : s_(s), o_(o), order_(row_order(s, poll)), visible_(order_.size() + 1) {}

  void add_variable_lines() {
    std::uint64_t k = 0;
    for (const auto& [name, column] : s_.columns()) {
      if (k++ == o_.max_lines) break;
      Line& line = new_line(name);
      const Column& col = column;
      fill(line, [&](std::size_t j, std::size_t row) {
        // The first line has only the minimum of its kind to go by; later lines use the width the
        // column has reached. With max_col_len 5 and a reached width of 7, the cell is formatted
        // for 7 characters.
        const std::uint64_t least =
            j < widths_.size() ? widths_[j] : sol::min_cell_width(col.kind()).in_rows;
        const std::uint64_t w = std::max(o_.max_col_len, least);
        return sol::value_cell(col, row, w, w);
      });
    }
    num_variable_lines_ = lines_.size();
  }

  void add_metadata_lines() {
    Line& feasible = new_line("feasible");
    // The same reach as in fill, one sample past visible_ at most, so a cut line still has a
    // surplus cell.
    const std::size_t shown = std::min<std::uint64_t>(order_.size(), visible_ + 1);
    for (std::size_t j = 1; j <= shown; ++j) {
      const std::optional<bool> f = sol::flag(s_.feasible(), order_[j - 1]);
      feasible.cells.emplace_back(!f ? "?" : *f ? "t" : "f");
    }
    add_real_line("raw energy", s_.raw_energies());
    add_real_line("objective value", s_.obj_values());
    fill(new_line("count"), [&](std::size_t, std::size_t row) {
      const std::uint64_t* count = sol::entry(s_.counts(), row);
      return count != nullptr ? count_cell(*count, o_.max_col_len) : std::string("?");
    });
  }

  // Shrinks the visible count until that many table columns fit the line, then renders.
  void render(std::string& rule, std::vector<std::string>& texts) {
    std::uint64_t q = visible_;
    // span counts one blank too many, hence t - 1 below, and the 4 reserves room for " ..." even
    // when nothing is cut.
    std::uint64_t t = span(q);
    while (q > 0 && t - 1 + 4 > o_.max_line_len) t = span(--q);
    // Label width 3 and two samples of width 5 give q = 3 and t = 16: the lines take 15
    // characters, or 19 with " ...".
    const std::uint64_t rule_len = q == order_.size() + 1 ? t - 1 : t + 3;
    for (std::uint64_t i = 0; i < rule_len; ++i) rule += "─";  // U+2500
    for (const Line& line : lines_) texts.push_back(render_line(line, q));
  }

  /// The lines added by `add_variable_lines`, which come first.
  [[nodiscard]] std::size_t num_variable_lines() const { return num_variable_lines_; }

 private:
  Line& new_line(std::string_view name) {
    // The reference is valid only until the next new_line call, which may move the lines.
    Line& line = lines_.emplace_back();
    line.label = sol::cut_chars(name, o_.max_var_name_len);
    widths_[0] = std::max<std::uint64_t>(widths_[0], char_count(line.label));
    return line;
  }

  void add_real_line(std::string_view label, const std::optional<std::vector<double>>& values) {
    fill(new_line(label), [&](std::size_t, std::size_t row) {
      const double* v = sol::entry(values, row);
      return v != nullptr ? real_cell(*v, o_.max_col_len) : std::string("?");
    });
  }

  // Appends the cells of the samples in print order while they fit the line, narrowing the
  // visible count at the first that does not.
  template <class MakeCell>
  void fill(Line& line, MakeCell make_cell) {
    std::uint64_t c = 0;
    for (std::size_t j = 1; j <= order_.size(); ++j) {
      std::string cell = make_cell(j, order_[j - 1]);
      const std::uint64_t h = char_count(cell);
      // An earlier line has already ruled this sample out.
      if (j - 1 > visible_) return;
      // Counts the cell and its blank but not the label, which render takes into account.
      c += h + 1;
      if (c > o_.max_line_len) {
        // The line already holds the label and j - 1 cells, at least one column more than visible_
        // now allows, and render_line turns that surplus into " ...".
        visible_ = std::min<std::uint64_t>(visible_, j - 1);
        return;
      }
      // Samples come in order from 1, so at most the next entry is missing.
      if (j == widths_.size()) widths_.push_back(0);
      widths_[j] = std::max(widths_[j], h);
      line.cells.push_back(std::move(cell));
    }
  }

  [[nodiscard]] std::uint64_t width(std::size_t j) const {
    // When no line has been filled, only the label column has an entry.
    return j < widths_.size() ? widths_[j] : 0;
  }

  // The widths of table columns 0 to q - 1 plus q: one more than q cells joined by blanks.
  [[nodiscard]] std::uint64_t span(std::uint64_t q) const {
    std::uint64_t t = q;
    for (std::size_t j = 0; j < q; ++j) t += width(j);
    return t;
  }

  [[nodiscard]] std::string render_line(const Line& line, std::uint64_t q) const {
    if (q == 0) return " ...";
    const std::uint64_t n = line.cells.size() + 1;
    std::string out = sol::right_aligned(line.label, width(0));
    for (std::size_t j = 1; j < std::min(n, q); ++j) {
      out += ' ';
      sol::append_right_aligned(out, line.cells[j - 1], width(j));
    }
    if (n > q) out += " ...";
    return out;
  }

  const Solution& s_;
  const SolutionPrintOptions& o_;
  std::vector<std::size_t> order_;
  // Counts table columns including the labels. Declared after order_, whose size its first value
  // needs.
  std::uint64_t visible_;
  std::vector<std::uint64_t> widths_{0};
  std::vector<Line> lines_;
  std::size_t num_variable_lines_ = 0;
};

void append_lines(std::string& out, const std::vector<std::string>& texts, std::size_t from,
                  std::size_t to, std::string_view sep_before, std::string_view sep_after) {
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += sep_before;
    out += texts[i];
    out += sep_after;
  }
}

}  // namespace

std::string print_rows(const Solution& solution, const SolutionPrintOptions& opt,
                       RenderPoll* poll) {
  RowTable table(solution, opt, poll);
  table.add_variable_lines();
  if (opt.show_metadata != ShowMetadata::Hide) table.add_metadata_lines();
  std::string rule;
  std::vector<std::string> texts;
  table.render(rule, texts);

  const std::size_t vars_end = table.num_variable_lines();
  const bool more_vars = solution.num_columns() > opt.max_lines;
  std::string out;
  // Variable texts have line breaks only between them, so the closing dots bring their own;
  // metadata texts each end with a break, so the rule can follow directly.
  const auto append_variables = [&] {
    append_lines(out, texts, 0, vars_end, "\n", "");
    if (more_vars) out += "\n...";
  };
  switch (opt.show_metadata) {
    case ShowMetadata::Before:
      append_lines(out, texts, vars_end, texts.size(), "", "\n");
      out += rule;
      out += '\n';
      append_variables();
      break;
    case ShowMetadata::After:
      append_variables();
      out += '\n';
      out += rule;
      out += '\n';
      append_lines(out, texts, vars_end, texts.size(), "", "\n");
      break;
    case ShowMetadata::Hide:
      append_variables();
      break;
  }
  append_summary_block(out, solution);
  return out;
}

}  // namespace zelkmodel::io
