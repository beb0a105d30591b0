/*
 * Holds a table of samples, one column per variable, beside per-row lists of counts, energies,
 * objective values and check results. The columns share one length, which is the number of rows,
 * and new counts and results must match it. Without columns, lists of any length are taken, and
 * the first column added must then fit the counts and results. Changes are checked before they are
 * stored, so a returned error leaves the solution as it was. Some readers report bad input to the
 * caller, others treat it as a broken precondition and stop as an internal fault.
 */
#include "zelkmodel/core/solution.hpp"

#include <algorithm>
#include <utility>

#include "solution/element_conversion.hpp"
#include "solution/row_check.hpp"
#include "solution/value_rules.hpp"
#include "zelkmodel/core/var_ref.hpp"
#include "zelkmodel/error/bounded_quote.hpp"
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

// For example, 5, ", is " and 3 give the text 5, is 3.
std::string index_text(std::size_t a, std::string_view between, std::size_t b) {
  std::string s;
  types::append_integer(s, static_cast<std::uint64_t>(a));
  s += between;
  types::append_integer(s, static_cast<std::uint64_t>(b));
  return s;
}

const Column& column_named(const ColumnMap& columns, std::string_view name) {
  const auto it = columns.find(name);
  // For readers whose precondition is that the name exists; the dereference below relies on the
  // fault not returning.
  if (it == columns.end()) {
    error::internal_fault("no column named '" + error::quote(name) + "'");
  }
  return it->second;
}

template <class T>
std::optional<std::vector<T>> extract_optional(const std::optional<std::vector<T>>& list,
                                               std::size_t row, std::string_view what) {
  // An absent list stays absent in the extracted solution, while a present one shrinks to a single
  // entry.
  if (!list) return std::nullopt;
  internal::check_row(row, list->size(), what);
  return std::vector<T>{(*list)[row]};
}

// Every result list has one entry per row.
ResultMap extract_results(const ResultMap& map, std::size_t row) {
  ResultMap out;
  // The row is not checked here: extract has already compared it with the number of rows.
  for (const auto& [name, flags] : map) out.emplace(name, std::vector<bool>{flags[row]});
  return out;
}

bool results_contained(const ResultMap& a, const ResultMap& b) {
  return std::ranges::all_of(a, [&b](const auto& entry) {
    const auto it = b.find(entry.first);
    return it != b.end() && it->second == entry.second;
  });
}

bool columns_equal(const ColumnMap& a, const ColumnMap& b) {
  // With equal sizes and unique names, finding each entry of a in b is enough to prove the reverse
  // too. The order of the columns does not matter.
  if (a.size() != b.size()) return false;
  return std::ranges::all_of(a, [&b](const auto& entry) {
    const auto it = b.find(entry.first);
    return it != b.end() && it->second == entry.second;
  });
}

bool optional_floats_equal(const std::optional<std::vector<double>>& a,
                           const std::optional<std::vector<double>>& b) {
  // Values compare with ==, so a list holding NaN differs even from itself, and -0.0 equals 0.0.
  // An absent list is not equal to an empty one, unlike feasible_ in operator==.
  return a.has_value() == b.has_value() && (!a || std::ranges::equal(*a, *b));
}

}  // namespace

// --- Creation ---------------------------------------------------------------------------

Solution Solution::with_sense(Sense sense) {
  Solution s;
  s.sense_ = sense;
  return s;
}

Result<Solution> Solution::from_env(const ArcEnv& env) {
  Result<std::vector<ColumnSpec>> specs = column_specs(env);
  if (!specs) return std::unexpected(std::move(specs.error()));
  Solution s;
  // The length checks of add_col are not needed, as a new solution has no lists to disagree with.
  for (const ColumnSpec& spec : *specs) s.put_column(spec.name, Column(spec.kind));
  return s;
}

// --- Shape ------------------------------------------------------------------------------

Status Solution::check_length(std::size_t length, std::size_t rows, std::string_view what,
                              std::optional<std::string_view> name) {
  // Two values for column x in a table of 3 rows give: expected 3 values for 'x', is 2. When a
  // name follows, `what` must bring its own trailing space, as "constraint " does; it is empty for
  // columns.
  if (length == rows) return {};
  std::string msg = "expected ";
  types::append_integer(msg, static_cast<std::uint64_t>(rows));
  msg += " values for ";
  msg += what;
  if (name) {
    msg += '\'';
    error::append_quote(msg, *name);
    msg += '\'';
  }
  msg += ", is ";
  types::append_integer(msg, static_cast<std::uint64_t>(length));
  return fail(ErrorKind::SampleIncorrectLength, std::move(msg));
}

Status Solution::fits_rows(std::size_t length, std::string_view what,
                           std::optional<std::string_view> name) const {
  // Without columns the number of rows is still open, so any length passes; add_col makes the
  // comparison once the first column arrives.
  if (columns_.empty()) return {};
  return check_length(length, num_rows(), what, name);
}

Status Solution::check_lists(std::size_t rows, std::size_t counts) const {
  // Zero means there is nothing to compare: add_col passes it because it has compared the counts
  // itself. Raw energies and objective values are left out on purpose, as their lengths may differ
  // from the rows.
  if (counts != 0) {
    if (Status st = check_length(counts, rows, "counts"); !st) return st;
  }
  if (feasible_) {
    if (Status st = check_length(feasible_->size(), rows, "feasible"); !st) return st;
  }
  for (const auto& [name, flags] : constraints_) {
    if (Status st = check_length(flags.size(), rows, "constraint ", name); !st) return st;
  }
  for (const auto& [name, flags] : variable_bounds_) {
    if (Status st = check_length(flags.size(), rows, "the bounds of ", name); !st) {
      return st;
    }
  }
  return {};
}

Status Solution::add_col(std::string_view name, Column column) {
  // All columns share one length, so the first other column tells the rows; the only
  // column sets them, and must fit the counts and the other per-row lists.
  const auto other =
      std::ranges::find_if(columns_, [name](const auto& entry) { return entry.first != name; });
  if (other != columns_.end()) {
    // Replacing a column is held to the same length as adding one, as long as another column
    // remains to set it.
    if (Status st = check_length(column.size(), other->second.size(), "", name); !st) return st;
  } else {
    // The counts are compared here rather than in check_lists so that the message names the new
    // column. With 3 counts and 4 values for x it reads: expected 3 values for 'x', is 4.
    if (!counts_.empty()) {
      if (Status st = check_length(column.size(), counts_.size(), "", name); !st) return st;
    }
    // Here the new column sets the rows, so the message names the list that fails to match, such
    // as: expected 4 values for feasible, is 3.
    if (Status st = check_lists(column.size(), 0); !st) return st;
  }
  put_column(name, std::move(column));
  return {};
}

Status Solution::set_counts(std::vector<std::uint64_t> counts) {
  // An empty list is accepted whatever the number of rows, which is how counts are cleared.
  if (!counts.empty()) {
    if (Status st = fits_rows(counts.size(), "counts"); !st) return st;
  }
  // Keeping the total within 64 bits here and in push is what lets n_samples add without a check.
  if (Status st = internal::check_count_total(counts); !st) return st;
  counts_ = std::move(counts);
  return {};
}

Status Solution::set_feasible(std::optional<std::vector<bool>> flags) {
  // Passing nothing removes the flags. A present but empty list is still compared, so it fails
  // once there are rows.
  if (flags) {
    if (Status st = fits_rows(flags->size(), "feasible"); !st) return st;
  }
  feasible_ = std::move(flags);
  return {};
}

namespace {

void put_flags(ResultMap& map, std::string_view name, std::vector<bool> flags) {
  auto it = map.find(name);
  if (it != map.end()) {
    // Assigning in place keeps the name's position in the map.
    it.value() = std::move(flags);
  } else {
    map.emplace(std::string(name), std::move(flags));
  }
}

}  // namespace

Status Solution::set_constraint_results(std::string_view name, std::vector<bool> flags) {
  if (Status st = fits_rows(flags.size(), "constraint ", name); !st) {
    return st;
  }
  put_flags(constraints_, name, std::move(flags));
  return {};
}

Status Solution::set_bound_results(std::string_view name, std::vector<bool> flags) {
  if (Status st = fits_rows(flags.size(), "the bounds of ", name); !st) {
    return st;
  }
  put_flags(variable_bounds_, name, std::move(flags));
  return {};
}

Status Solution::set_constraints(ResultMap results) {
  // The whole set is checked before any of it is stored, so one bad list leaves the old results in
  // place. On success the new map replaces the old one and is not merged with it.
  for (const auto& [name, flags] : results) {
    if (Status st = fits_rows(flags.size(), "constraint ", name); !st) return st;
  }
  constraints_ = std::move(results);
  return {};
}

Status Solution::set_variable_bounds(ResultMap results) {
  for (const auto& [name, flags] : results) {
    if (Status st = fits_rows(flags.size(), "the bounds of ", name); !st) return st;
  }
  variable_bounds_ = std::move(results);
  return {};
}

Solution Solution::without_results() const& {
  // Starts from a new solution and copies over what is kept, so objective values, feasibility,
  // constraint and bound results stay unset. A new member that should survive must be added here
  // and in the overload below.
  Solution out = with_sense(sense_);
  out.columns_ = columns_;
  out.counts_ = counts_;
  out.raw_energies_ = raw_energies_;
  out.timing_ = timing_;
  return out;
}

// Chosen for temporaries and moved-from solutions: it takes over the columns and lists instead of
// copying them.
Solution Solution::without_results() && {
  Solution out = with_sense(sense_);
  out.columns_ = std::move(columns_);
  out.counts_ = std::move(counts_);
  out.raw_energies_ = std::move(raw_energies_);
  out.timing_ = std::move(timing_);
  return out;
}

// --- Columns ----------------------------------------------------------------------------

void Solution::put_column(std::string_view name, Column column) {
  // Stores without any length check, so callers must have made sure that the column fits. An
  // existing name keeps its position and gets the new column.
  auto it = columns_.find(name);
  if (it != columns_.end()) {
    it.value() = std::move(column);
  } else {
    columns_.emplace(std::string(name), std::move(column));
  }
}

Status Solution::add_binary(std::string_view name, std::span<const double> values) {
  std::optional<Column> c = validated_column<std::uint8_t, ColKind::Binary>(values);
  // The conversion fails before add_col is reached, so a value that does not fit leaves the table
  // untouched.
  if (!c) return fail(ErrorKind::SampleIncompatibleVtype);
  return add_col(name, std::move(*c));
}

Status Solution::add_spin(std::string_view name, std::span<const double> values) {
  std::optional<Column> c = validated_column<std::int8_t, ColKind::Spin>(values);
  if (!c) return fail(ErrorKind::SampleIncompatibleVtype);
  return add_col(name, std::move(*c));
}

Status Solution::add_integer(std::string_view name, std::span<const double> values) {
  std::optional<Column> c = validated_column<std::int64_t, ColKind::Integer>(values);
  if (!c) return fail(ErrorKind::SampleIncompatibleVtype);
  return add_col(name, std::move(*c));
}

Status Solution::add_real(std::string_view name, std::vector<double> values) {
  // Doubles are stored as they come, with no rule to pass, so the vector is moved straight into
  // the column.
  return add_col(name, Column::of<double>(std::move(values)));
}

Status Solution::add_empty_binary(std::string_view name) {
  // The length rule still applies: beside columns that have 3 rows, an empty column is refused.
  return add_col(name, Column(ColKind::Binary));
}
Status Solution::add_empty_spin(std::string_view name) {
  return add_col(name, Column(ColKind::Spin));
}
Status Solution::add_empty_real(std::string_view name) {
  return add_col(name, Column(ColKind::Real));
}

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
      return add_real(name, {values.begin(), values.end()});
    case Vtype::InvertedBinary:
      return {};
  }
  return {};
}

std::optional<Column> Solution::remove_col(std::string_view name) {
  auto it = columns_.find(name);
  if (it == columns_.end()) return std::nullopt;
  // The column must be moved out before erase destroys its entry. Counts and results stay as they
  // are; once the last column is gone, num_rows returns 0 and the setters accept any length again.
  Column removed = std::move(it.value());
  columns_.erase(it);
  return removed;
}

std::vector<std::optional<Column>> Solution::remove_cols(std::span<const std::string> names) {
  // Each column goes to the first position that names it; the map is rebuilt once. The
  // columns are found by their position in the map, so no second table is built.
  constexpr std::size_t kKept = static_cast<std::size_t>(-1);
  // Maps each column position to the index in `names` that receives it. With columns a, b, c and
  // names b, x, b it becomes kept, 0, kept: the result holds b, nothing, nothing, and a and c
  // remain. The marker is the largest size_t, which no index into `names` reaches.
  std::vector<std::size_t> taker(columns_.size(), kKept);
  std::size_t num_doomed = 0;
  for (std::size_t k = 0; k < names.size(); ++k) {
    const auto it = columns_.find(names[k]);
    if (it == columns_.end()) continue;
    std::size_t& t = taker[static_cast<std::size_t>(it - columns_.begin())];
    if (t == kKept) {
      t = k;
      ++num_doomed;
    }
  }
  std::vector<std::optional<Column>> out(names.size());
  // Nothing matched, so the rebuild below is skipped and the map stays untouched.
  if (num_doomed == 0) return out;
  ColumnMap kept;
  kept.reserve(columns_.size() - num_doomed);
  std::size_t i = 0;
  // The counter i follows the map's own order, the same one used to fill `taker`, so the map must
  // not change between the two loops. Remaining columns are added in that order and keep their
  // relative places.
  for (auto it = columns_.begin(); it != columns_.end(); ++it, ++i) {
    if (taker[i] != kKept) {
      out[taker[i]] = std::move(it.value());
    } else {
      kept.emplace(it->first, std::move(it.value()));
    }
  }
  // Until this assignment columns_ holds moved-from columns, so nothing may read the map before
  // it.
  columns_ = std::move(kept);
  return out;
}

Status Solution::push(const SampleRow& sample, std::uint64_t count,
                      std::optional<double> raw_energy) {
  // Kinds are compared first, since a column cannot take a value of another kind. The error names
  // the kind of the value that was offered, not that of the column.
  for (const auto& [name, value] : sample) {
    const auto it = columns_.find(name);
    if (it != columns_.end() && it->second.kind() != value.kind()) {
      return fail(ErrorKind::Dtype, std::string(kind_word(value.kind())));
    }
  }
  // With neither columns nor values there is no table to grow, and the call just records another
  // count.
  if (!columns_.empty() || !sample.empty()) {
    // The table grows by one row, which every column and per-row list must follow.
    const std::size_t rows = num_rows() + 1;
    for (const auto& [name, column] : columns_) {
      // A column that the sample leaves out would stay one value short, so this check fails by
      // design and supplies the message: with 3 rows, expected 4 values for 'x', is 3.
      if (!sample.contains(name)) return check_length(column.size(), rows, "", name);
    }
    for (const auto& [name, value] : sample) {
      if (!columns_.contains(name)) {
        // A new column would start with a single value, so it is accepted only when this is the
        // first row. With 3 rows already present, y gives: expected 4 values for 'y', is 1.
        if (Status st = check_length(1, rows, "", name); !st) return st;
      }
    }
    // The lists are compared with the grown length, and push does not extend the results. With 3
    // rows and 3 feasible flags it therefore fails, as 4 flags are expected. The counts must also
    // have been complete before, since they gain just one entry.
    if (Status st = check_lists(rows, counts_.size() + 1); !st) return st;
  }
  // The total is tried on a copy, so an overflow is reported with counts_ unchanged.
  std::vector<std::uint64_t> counts = counts_;
  counts.push_back(count);
  if (Status st = internal::check_count_total(counts); !st) return st;
  counts_ = std::move(counts);
  // The energy is stored only if a list of energies already exists. That list is not compared with
  // the rows.
  if (raw_energy && raw_energies_) raw_energies_->push_back(*raw_energy);
  for (const auto& [name, value] : sample) {
    auto it = columns_.find(name);
    if (it == columns_.end()) {
      columns_.emplace(name, Column::with(value));
    } else if (Status pushed = it.value().push(value); !pushed) {
      // The kinds were compared at the top, so a failure here is a broken invariant. It cannot be
      // returned as an ordinary error, because the counts and perhaps other columns have already
      // grown.
      error::internal_fault("a push checked beforehand failed");
    }
  }
  return {};
}

// --- Access -----------------------------------------------------------------------------

std::size_t Solution::num_rows() const noexcept {
  // Any column would do, as they share one length; the first is simply the easiest to reach.
  return columns_.empty() ? 0 : columns_.begin()->second.size();
}

std::uint64_t Solution::n_samples() const noexcept {
  std::uint64_t sum = 0;
  for (const std::uint64_t c : counts_) sum += c;
  return sum;
}

std::vector<std::string> Solution::variable_names() const {
  std::vector<std::string> names;
  names.reserve(columns_.size());
  for (const auto& entry : columns_) names.push_back(entry.first);
  return names;
}

double Solution::operator[](std::size_t row, std::size_t column) const {
  // Both the position and the row are preconditions here, so a bad one stops as an internal fault.
  // try_assignment_idx is the form that returns an error.
  if (column >= columns_.size()) {
    error::internal_fault("no column at position " + index_text(column, " of ", columns_.size()));
  }
  const ColumnValues v = columns_.nth(column)->second.values();
  internal::check_row(row, v.size(), "column '" + columns_.nth(column)->first + "'");
  return v[row];
}

double Solution::operator[](std::size_t row, std::string_view name) const {
  const ColumnValues v = column_named(columns_, name).values();
  internal::check_row(row, v.size(), "column '" + std::string(name) + "'");
  return v[row];
}

std::optional<double> Solution::value(std::size_t row, std::string_view name) const {
  // Only the row is forgiven: an unknown name still stops as an internal fault. Without columns
  // there are 0 rows, so any name gives nothing.
  if (row >= num_rows()) return std::nullopt;
  return column_named(columns_, name).values()[row];
}

Assignment Solution::assignment(std::size_t row, std::string_view name) const {
  return column_named(columns_, name).as_assignment(row);
}

Result<Assignment> Solution::try_assignment(std::size_t row, std::string_view name) const {
  const std::size_t rows = num_rows();
  // The row is checked before the name, so a solution without columns reports row 0 as 0, is 0,
  // whatever the name.
  if (row >= rows) return fail(ErrorKind::IndexOutOfBounds, index_text(row, ", is ", rows));
  const auto it = columns_.find(name);
  if (it == columns_.end()) return fail(ErrorKind::VariableNotExisting, std::string(name));
  return it->second.as_assignment(row);
}

Result<Assignment> Solution::try_assignment_idx(std::size_t row, std::size_t column) const {
  const std::size_t rows = num_rows();
  if (row >= rows) {
    // The two messages differ so that the caller can tell which index was wrong: row 5 of 3 gives
    // 5, number of samples is 3, and column 2 of 2 gives 2, sample length is 2.
    return fail(ErrorKind::IndexOutOfBounds, index_text(row, ", number of samples is ", rows));
  }
  if (column >= columns_.size()) {
    return fail(ErrorKind::IndexOutOfBounds,
                index_text(column, ", sample length is ", columns_.size()));
  }
  return columns_.nth(column)->second.as_assignment(row);
}

std::optional<SampleView> Solution::sample(std::size_t row) const {
  if (row >= num_rows()) return std::nullopt;
  // The view reads through a pointer to this solution, and the row is compared with the number of
  // rows just this once, when the view is made.
  return SampleView(*this, row);
}

std::optional<ResultView> Solution::result(std::size_t row) const {
  if (row >= num_rows()) return std::nullopt;
  return ResultView(*this, row);
}

Solution Solution::extract(std::size_t row) const {
  // This check covers the columns and the results, which have an entry per row. Counts, raw
  // energies and objective values may be shorter, so they are checked one by one below.
  internal::check_row(row, num_rows(), "the rows");
  Solution out;
  for (const auto& [name, column] : columns_) out.columns_.emplace(name, column.extract(row));
  internal::check_row(row, counts_.size(), "counts");
  // The braces make a list of one entry. The row keeps its full count, so n_samples of the
  // extracted solution equals that count.
  out.counts_ = {counts_[row]};
  out.raw_energies_ = extract_optional(raw_energies_, row, "raw_energies");
  out.obj_values_ = extract_optional(obj_values_, row, "obj_values");
  out.feasible_ = extract_optional(feasible_, row, "feasible");
  out.constraints_ = extract_results(constraints_, row);
  out.variable_bounds_ = extract_results(variable_bounds_, row);
  // Timing is copied whole and not divided among the rows.
  out.timing_ = timing_;
  out.sense_ = sense_;
  return out;
}

// --- Equality ---------------------------------------------------------------------------

bool operator==(const Solution& a, const Solution& b) {
  // Stands in for absent flags, so a solution without feasibility equals one whose list is empty.
  // It is static so that the references below have an object to bind to without a copy.
  static const std::vector<bool> kNoFlags;
  const std::vector<bool>& fa = a.feasible_ ? *a.feasible_ : kNoFlags;
  const std::vector<bool>& fb = b.feasible_ ? *b.feasible_ : kNoFlags;
  return results_contained(a.constraints_, b.constraints_) &&
         results_contained(a.variable_bounds_, b.variable_bounds_) &&
         columns_equal(a.columns_, b.columns_) && a.timing_ == b.timing_ && a.sense_ == b.sense_ &&
         a.counts_ == b.counts_ && optional_floats_equal(a.raw_energies_, b.raw_energies_) &&
         optional_floats_equal(a.obj_values_, b.obj_values_) && fa == fb;
}

}  // namespace zelkmodel::core
