#include "zelkmodel/core/solution.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "solution/element_conversion.hpp"
#include "solution/value_rules.hpp"
#include "solution/row_check.hpp"
#include "zelkmodel/core/var_ref.hpp"
#include "zelkmodel/error/internal_fault.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::core {
namespace {

// The column of element type `T` holding `values` stored by the kind's rule, or nothing when
// a value does not fit it.
template <ColElementType T, ColKind Kind>
std::optional<Column> validated_column(std::span<const double> values) {
  auto stored = internal::stored_values<internal::KindRule<Kind>>(values);
  if (!stored) return std::nullopt;
  return Column::of<T>(std::move(*stored));
}

std::string index_text(std::size_t a, std::string_view between, std::size_t b) {
  std::string s;
  types::append_integer(s, static_cast<std::uint64_t>(a));
  s += between;
  types::append_integer(s, static_cast<std::uint64_t>(b));
  return s;
}

const Column& column_named(const ColumnMap& columns, std::string_view name) {
  const auto it = columns.find(name);
  if (it == columns.end()) {
    error::internal_fault("no column named '" + std::string(name) + "'");
  }
  return it->second;
}

template <class T>
std::optional<std::vector<T>> extract_optional(const std::optional<std::vector<T>>& list,
                                               std::size_t row, std::string_view what) {
  if (!list) return std::nullopt;
  internal::check_row(row, list->size(), what);
  return std::vector<T>{(*list)[row]};
}

ResultMap extract_results(const ResultMap& map, std::size_t row, std::string_view what) {
  ResultMap out;
  for (const auto& [name, flags] : map) {
    internal::check_row(row, flags.size(), std::string(what) + " '" + name + "'");
    out.emplace(name, std::vector<bool>{flags[row]});
  }
  return out;
}

bool results_contained(const ResultMap& a, const ResultMap& b) {
  return std::ranges::all_of(a, [&b](const auto& entry) {
    const auto it = b.find(entry.first);
    return it != b.end() && it->second == entry.second;
  });
}

bool columns_equal(const ColumnMap& a, const ColumnMap& b) {
  if (a.size() != b.size()) return false;
  return std::ranges::all_of(a, [&b](const auto& entry) {
    const auto it = b.find(entry.first);
    return it != b.end() && it->second == entry.second;
  });
}

bool optional_floats_equal(const std::optional<std::vector<double>>& a,
                           const std::optional<std::vector<double>>& b) {
  return a.has_value() == b.has_value() && (!a || std::ranges::equal(*a, *b));
}

}  // namespace

// --- Creation ---------------------------------------------------------------------------

Solution Solution::with_sense(Sense sense) {
  Solution s;
  s.sense = sense;
  return s;
}

Result<Solution> Solution::from_env(const ArcEnv& env) {
  Result<std::vector<ColumnSpec>> specs = column_specs(env);
  if (!specs) return std::unexpected(std::move(specs.error()));
  Solution s;
  for (const ColumnSpec& spec : *specs) s.put_column(spec.name, Column(spec.kind));
  return s;
}

// --- Columns ----------------------------------------------------------------------------

void Solution::put_column(std::string_view name, Column column) {
  auto it = columns.find(name);
  if (it != columns.end()) {
    it.value() = std::move(column);
  } else {
    columns.emplace(std::string(name), std::move(column));
  }
}

Status Solution::add_binary(std::string_view name, std::span<const double> values) {
  std::optional<Column> c = validated_column<std::uint8_t, ColKind::Binary>(values);
  if (!c) return fail(ErrorKind::SampleIncompatibleVtype);
  put_column(name, std::move(*c));
  return {};
}

Status Solution::add_spin(std::string_view name, std::span<const double> values) {
  std::optional<Column> c = validated_column<std::int8_t, ColKind::Spin>(values);
  if (!c) return fail(ErrorKind::SampleIncompatibleVtype);
  put_column(name, std::move(*c));
  return {};
}

Status Solution::add_integer(std::string_view name, std::span<const double> values) {
  std::optional<Column> c = validated_column<std::int64_t, ColKind::Integer>(values);
  if (!c) return fail(ErrorKind::SampleIncompatibleVtype);
  put_column(name, std::move(*c));
  return {};
}

void Solution::add_real(std::string_view name, std::vector<double> values) {
  put_column(name, Column::of<double>(std::move(values)));
}

void Solution::add_empty_binary(std::string_view name) {
  put_column(name, Column(ColKind::Binary));
}
void Solution::add_empty_spin(std::string_view name) { put_column(name, Column(ColKind::Spin)); }
void Solution::add_empty_integer(std::string_view name) {
  put_column(name, Column(ColKind::Integer));
}
void Solution::add_empty_real(std::string_view name) { put_column(name, Column(ColKind::Real)); }

Status Solution::add_col(std::string_view name, types::Vtype vtype,
                         std::span<const double> values) {
  switch (vtype) {
    case Vtype::Binary:
      return add_binary(name, values);
    case Vtype::Spin:
      return add_spin(name, values);
    case Vtype::Integer:
      return add_integer(name, values);
    case Vtype::Real:
      add_real(name, {values.begin(), values.end()});
      return {};
    case Vtype::InvertedBinary:
      return {};
  }
  return {};
}

std::optional<Column> Solution::remove_col(std::string_view name) {
  auto it = columns.find(name);
  if (it == columns.end()) return std::nullopt;
  Column removed = std::move(it.value());
  columns.erase(it);
  return removed;
}

std::vector<std::optional<Column>> Solution::remove_cols(std::span<const std::string> names) {
  // Each column goes to the first position that names it; the map is rebuilt once.
  std::unordered_map<std::string_view, std::size_t> doomed;
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (columns.contains(names[k])) doomed.emplace(names[k], k);
  }
  std::vector<std::optional<Column>> out(names.size());
  if (doomed.empty()) return out;
  ColumnMap kept;
  kept.reserve(columns.size() - doomed.size());
  for (auto it = columns.begin(); it != columns.end(); ++it) {
    const auto gone = doomed.find(it->first);
    if (gone != doomed.end()) {
      out[gone->second] = std::move(it.value());
    } else {
      kept.emplace(it->first, std::move(it.value()));
    }
  }
  columns = std::move(kept);
  return out;
}

Status Solution::push(const SampleRow& sample, std::uint64_t count,
                      std::optional<double> raw_energy) {
  for (const auto& [name, value] : sample) {
    const auto it = columns.find(name);
    if (it != columns.end() && it->second.kind() != value.kind()) {
      return fail(ErrorKind::Dtype, std::string(kind_word(value.kind())));
    }
  }
  counts.push_back(count);
  if (raw_energy && raw_energies) raw_energies->push_back(*raw_energy);
  for (const auto& [name, value] : sample) {
    auto it = columns.find(name);
    if (it == columns.end()) {
      columns.emplace(name, Column::with(value));
    } else if (Status pushed = it.value().push(value); !pushed) {
      error::internal_fault("a push checked beforehand failed");
    }
  }
  return {};
}

// --- Access -----------------------------------------------------------------------------

std::size_t Solution::num_rows() const noexcept {
  return columns.empty() ? 0 : columns.begin()->second.size();
}

std::uint64_t Solution::n_samples() const noexcept {
  std::uint64_t sum = 0;
  for (const std::uint64_t c : counts) sum += c;
  return sum;
}

std::vector<std::string> Solution::variable_names() const {
  std::vector<std::string> names;
  names.reserve(columns.size());
  for (const auto& entry : columns) names.push_back(entry.first);
  return names;
}

double Solution::operator[](std::size_t row, std::size_t column) const {
  if (column >= columns.size()) {
    error::internal_fault("no column at position " + index_text(column, " of ", columns.size()));
  }
  const ColumnValues v = columns.nth(column)->second.values();
  internal::check_row(row, v.size(), "column '" + columns.nth(column)->first + "'");
  return v[row];
}

double Solution::operator[](std::size_t row, std::string_view name) const {
  const ColumnValues v = column_named(columns, name).values();
  internal::check_row(row, v.size(), "column '" + std::string(name) + "'");
  return v[row];
}

std::optional<double> Solution::value(std::size_t row, std::string_view name) const {
  if (row >= num_rows()) return std::nullopt;
  const ColumnValues v = column_named(columns, name).values();
  if (row >= v.size()) return std::nullopt;
  return v[row];
}

Assignment Solution::assignment(std::size_t row, std::string_view name) const {
  return column_named(columns, name).as_assignment(row);
}

Result<Assignment> Solution::try_assignment(std::size_t row, std::string_view name) const {
  const std::size_t rows = num_rows();
  if (row >= rows) return fail(ErrorKind::IndexOutOfBounds, index_text(row, ", is ", rows));
  const auto it = columns.find(name);
  if (it == columns.end()) return fail(ErrorKind::VariableNotExisting, std::string(name));
  if (row >= it->second.size()) {
    return fail(ErrorKind::IndexOutOfBounds, index_text(row, ", is ", it->second.size()));
  }
  return it->second.as_assignment(row);
}

Result<Assignment> Solution::try_assignment_idx(std::size_t row, std::size_t column) const {
  const std::size_t rows = num_rows();
  if (row >= rows) {
    return fail(ErrorKind::IndexOutOfBounds, index_text(row, ", number of samples is ", rows));
  }
  if (column >= columns.size()) {
    return fail(ErrorKind::IndexOutOfBounds,
                index_text(column, ", sample length is ", columns.size()));
  }
  const Column& col = columns.nth(column)->second;
  if (row >= col.size()) {
    return fail(ErrorKind::IndexOutOfBounds,
                index_text(row, ", number of samples is ", col.size()));
  }
  return col.as_assignment(row);
}

std::optional<SampleView> Solution::sample(std::size_t row) const {
  if (row >= num_rows()) return std::nullopt;
  return SampleView(*this, row);
}

std::optional<ResultView> Solution::result(std::size_t row) const {
  if (row >= num_rows()) return std::nullopt;
  return ResultView(*this, row);
}

Solution Solution::extract(std::size_t row) const {
  Solution out;
  for (const auto& [name, column] : columns) {
    internal::check_row(row, column.size(), "column '" + name + "'");
    out.columns.emplace(name, column.extract(row));
  }
  internal::check_row(row, counts.size(), "counts");
  out.counts = {counts[row]};
  out.raw_energies = extract_optional(raw_energies, row, "raw_energies");
  out.obj_values = extract_optional(obj_values, row, "obj_values");
  out.feasible = extract_optional(feasible, row, "feasible");
  out.constraints = extract_results(constraints, row, "the results of constraint");
  out.variable_bounds = extract_results(variable_bounds, row, "the bound results of");
  out.timing = timing;
  out.sense = sense;
  return out;
}

// --- Equality ---------------------------------------------------------------------------

bool operator==(const Solution& a, const Solution& b) {
  static const std::vector<bool> kNoFlags;
  const std::vector<bool>& fa = a.feasible ? *a.feasible : kNoFlags;
  const std::vector<bool>& fb = b.feasible ? *b.feasible : kNoFlags;
  return results_contained(a.constraints, b.constraints) &&
         results_contained(a.variable_bounds, b.variable_bounds) &&
         columns_equal(a.columns, b.columns) && a.timing == b.timing && a.sense == b.sense &&
         a.counts == b.counts && optional_floats_equal(a.raw_energies, b.raw_energies) &&
         optional_floats_equal(a.obj_values, b.obj_values) && fa == fb;
}

}  // namespace zelkmodel::core
