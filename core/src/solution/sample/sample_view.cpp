/*
 * Reads one row of a solution's columns as numbers, assignments or text. The try_ lookups return
 * errors for bad keys, while the plain ones stop as an internal fault on an unknown name. The text
 * is built from the assignments of the whole row, so it shares their order and row checks.
 */
#include "zelkmodel/core/sample_view.hpp"

#include "solution/row_check.hpp"
#include "zelkmodel/core/solution.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::core {

double SampleView::operator[](std::string_view name) const { return (*solution_)[row_, name]; }

Result<double> SampleView::try_index(std::string_view key) const {
  // The name is looked up before the row is checked, so an unknown name wins when both are bad;
  // Solution::try_assignment checks in the other order.
  const auto it = solution_->columns().find(key);
  if (it == solution_->columns().end()) {
    return fail(ErrorKind::VariableNotExisting, std::string(key));
  }
  const ColumnValues v = it->second.values();
  if (row_ >= v.size()) {
    std::string msg;
    types::append_integer(msg, static_cast<std::uint64_t>(row_));
    msg += ", is ";
    types::append_integer(msg, static_cast<std::uint64_t>(v.size()));
    return fail(ErrorKind::IndexOutOfBounds, std::move(msg));
  }
  return v[row_];
}

Assignment SampleView::get(std::string_view name) const {
  return solution_->assignment(row_, name);
}

Result<Assignment> SampleView::try_get(const SampleKey& key) const {
  if (const std::size_t* column = std::get_if<std::size_t>(&key)) {
    return solution_->try_assignment_idx(row_, *column);
  }
  if (const VarRef* var = std::get_if<VarRef>(&key)) {
    Result<std::string> name = var->name();
    if (!name) return std::unexpected(std::move(name.error()));
    return solution_->try_assignment(row_, *name);
  }
  // std::get throws on any alternative but text, so a new key type needs its own branch above.
  return solution_->try_assignment(row_, std::get<std::string_view>(key));
}

std::vector<Assignment> SampleView::to_vec() const {
  std::vector<Assignment> out;
  out.reserve(solution_->columns().size());
  for (const auto& [name, column] : solution_->columns()) {
    internal::check_row(row_, column.size(), "column '" + name + "'");
    out.push_back(column.as_assignment(row_));
  }
  return out;
}

std::string SampleView::text() const {
  std::string out = "[";
  bool first = true;
  for (const Assignment& a : to_vec()) {
    if (!first) out += ", ";
    first = false;
    a.append_text(out);
  }
  out += ']';
  return out;
}

}  // namespace zelkmodel::core
