/*
 * Writes a solution as text, as a table through fmt or as a constructor-like expression through
 * dbg. fmt picks the print function from the kind and layout in the options. For kinds other than
 * Plain, dbg calls append_repr, which writes the fields in a fixed order and sends its per-row and
 * per-value lists through append_list. The poll travels with the options, so a long list can stop
 * early.
 */
#include "zelkmodel/io/solution_text.hpp"

#include <cstdint>
#include <string_view>

#include "sol/row_data.hpp"
#include "sol/seconds.hpp"
#include "sol/structural_text.hpp"
#include "zelkmodel/error/internal_fault.hpp"
#include "zelkmodel/io/solution_table.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::io {
namespace {

using core::Solution;

void append_flag(std::string& out, std::optional<bool> flag) {
  // The first test is for an absent flag, not for a false one.
  out += !flag ? "?" : *flag ? "True" : "False";
}

// "[" + item(i) for each i joined by ", " + "]"; an item counts `units` on the poll of `opt`.
template <class Item>
void append_list(std::string& out, const FormatOpt& opt, std::size_t n, std::uint64_t units,
                 Item item) {
  out += '[';
  for (std::size_t i = 0; i < n; ++i) {
    // A cancelled list stays without its closing bracket, and nothing returned says so;
    // append_repr goes on to the next field.
    if (opt.cancelled(units)) return;
    if (i > 0) out += ", ";
    item(i);
  }
  out += ']';
}

void append_numbers(std::string& out, const FormatOpt& opt,
                    const std::optional<std::vector<double>>& values) {
  // An absent list reads None, an empty one [].
  if (!values) {
    out += "None";
    return;
  }
  append_list(out, opt, values->size(), 1,
              [&](std::size_t i) { types::append_number(out, (*values)[i]); });
}

void append_samples(std::string& out, const FormatOpt& opt, const Solution& s) {
  // A row counts one unit plus one for each column, in line with the text it adds.
  append_list(out, opt, s.num_rows(), 1 + s.columns().size(), [&](std::size_t row) {
    out += '[';
    bool first = true;
    for (const auto& [name, column] : s.columns()) {
      if (!first) out += ", ";
      first = false;
      // A column shorter than num_rows shows '?' in its missing rows, which keeps the other values
      // in position.
      if (row < column.size()) {
        column.as_assignment(row).append_text(out);
      } else {
        out += '?';
      }
    }
    out += ']';
  });
}

void append_constraints(std::string& out, const FormatOpt& opt, const Solution& s) {
  // Without this case each row would add an empty {}.
  if (s.constraints().empty()) {
    out += "[]";
    return;
  }
  append_list(out, opt, s.num_rows(), 1 + s.constraints().size(), [&](std::size_t row) {
    out += '{';
    bool first = true;
    for (const auto& [name, flags] : s.constraints()) {
      if (!first) out += ", ";
      first = false;
      out += name;
      out += ": ";
      append_flag(out, sol::flag(flags, row));
    }
    out += '}';
  });
}

void append_variable_bounds(std::string& out, const FormatOpt& opt, const Solution& s) {
  // With no bounds at all, this avoids a list of ? for each row.
  if (s.variable_bounds().empty()) {
    out += "[]";
    return;
  }
  append_list(out, opt, s.num_rows(), 1 + s.columns().size(), [&](std::size_t row) {
    out += '[';
    bool first = true;
    // Goes by the columns, not by the bounds, so a flag stands at the same position as its
    // variable in samples; a variable without bounds gives ?.
    for (const auto& column : s.columns()) {
      if (!first) out += ", ";
      first = false;
      const auto found = s.variable_bounds().find(column.first);
      append_flag(
          out, found != s.variable_bounds().end() ? sol::flag(found->second, row) : std::nullopt);
    }
    out += ']';
  });
}

void append_runtime(std::string& out, const Solution& s) {
  if (!s.timing()) {
    out += "None";
    return;
  }
  const Result<core::Duration> total = s.timing()->total();
  // A total that cannot be formed shows its error text in place of the number, and the remaining
  // fields still follow.
  if (total) {
    types::append_number(out, sol::seconds(*total));
  } else {
    out += total.error().display();
  }
}

void append_repr(std::string& out, const FormatOpt& opt, const Solution& s) {
  out += "Solution(samples=";
  append_samples(out, opt, s);
  out += ", obj_values=";
  append_numbers(out, opt, s.obj_values());
  out += ", raw_energies=";
  append_numbers(out, opt, s.raw_energies());
  out += ", counts=";
  // The length is that of the list itself, which need not equal num_rows.
  append_list(out, opt, s.counts().size(), 1,
              [&](std::size_t i) { types::append_integer(out, s.counts()[i]); });
  out += ", constraints=";
  append_constraints(out, opt, s);
  out += ", variable_bounds=";
  append_variable_bounds(out, opt, s);
  out += ", feasible=";
  if (s.feasible()) {
    append_list(out, opt, s.feasible()->size(), 1,
                [&](std::size_t i) { append_flag(out, (*s.feasible())[i]); });
  } else {
    out += "None";
  }
  out += ", runtime=";
  append_runtime(out, s);
  out += ", n_samples=";
  types::append_integer(out, s.n_samples());
  out += ", variable_names=";
  bool first = true;
  out += '[';
  for (const auto& column : s.columns()) {
    if (!first) out += ", ";
    first = false;
    out += column.first;
  }
  out += "], sense=";
  out += types::text(s.sense());
  out += ')';
}

}  // namespace

void fmt(std::string& out, const Solution& solution, const FormatOpt& opt) {
  switch (opt.kind) {
    case FormatOpt::Case::Default:
      // The temporary options live until the call returns, longer than the table that refers to
      // them.
      out += print_columns(solution, SolutionPrintOptions{}, opt.poll);
      return;
    case FormatOpt::Case::PySol:
      out += opt.sol.layout == PrintLayout::Row ? print_rows(solution, opt.sol, opt.poll)
                                                : print_columns(solution, opt.sol, opt.poll);
      return;
    case FormatOpt::Case::Plain:
      error::internal_fault("not yet implemented");
  }
}

void dbg(std::string& out, const Solution& solution, const FormatOpt& opt) {
  // Built apart so that `out` stays unchanged if formatting throws.
  std::string text;
  if (opt.kind == FormatOpt::Case::Plain) {
    sol::append_structural(text, solution);
  } else {
    append_repr(text, opt, solution);
  }
  out += text;
}

}  // namespace zelkmodel::io
