// solution.hpp: the result table of an optimisation run, one row per distinct sample.
//
//   Solution s = Solution::with_sense(Sense::Minimize);
//   s.add_binary("x", {0, 1, 1}).value();          // validated, truncated toward zero
//   s.set_counts({1, 2, 3}).value();
//   s.aggregate().value();                          // rows [0], [1] with counts 1, 5
#pragma once

#include <tsl/ordered_map.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelkmodel/core/arc_env.hpp"
#include "zelkmodel/core/assignment.hpp"
#include "zelkmodel/core/column.hpp"
#include "zelkmodel/core/float_table.hpp"
#include "zelkmodel/core/internal/keyed_hash.hpp"
#include "zelkmodel/core/result_view.hpp"
#include "zelkmodel/core/row_range.hpp"
#include "zelkmodel/core/sample_view.hpp"
#include "zelkmodel/core/timing.hpp"
#include "zelkmodel/core/value_source.hpp"
#include "zelkmodel/error/result.hpp"
#include "zelkmodel/types/sense.hpp"

namespace zelkmodel::core {

class ChaChaRng;
class VarRef;
class Model;
using types::Sense;

/// Columns by variable name; the map's order is the column order.
using ColumnMap = tsl::ordered_map<std::string, Column, internal::NameHash, internal::NameEq>;
/// Per-row flags by constraint or variable name, in insertion order.
using ResultMap =
    tsl::ordered_map<std::string, std::vector<bool>, internal::NameHash, internal::NameEq>;
/// One row to append with `Solution::push`: a value per variable name, in order.
using SampleRow = tsl::ordered_map<std::string, Assignment, internal::NameHash, internal::NameEq>;

/// Samples stored column by column, with their per-row data. A solution refers to no
/// environment: columns are tied to variables by name only.
///
/// Shape. The number of rows R is the length of the columns, which all have one length (0
/// without columns). Every mutator keeps these rules or fails, changing nothing, with
/// `SampleIncorrectLength` (a count total with `Computation`):
///   - the counts add up to at most 2^64 - 1, so no sum of counts wraps;
///   - while there are columns: every column has R values; `counts` has R entries, or none
///     yet (a table's columns may come before its counts); `feasible`, when present, and
///     every list of the two result maps have R entries.
/// Two lists may have any length: `raw_energies` and `obj_values`, which their setters store
/// as given. Readers take them, and counts not given yet, as far as they reach: the
/// statistics and the row order of the text over the shorter of each and the counts, a text
/// shows a missing entry as unknown, aggregation refuses them when a row it must remove is
/// missing, merging unless they have R entries, and the row views and `extract` stop as
/// internal faults on a missing entry. Without columns there are no rows: the per-row lists
/// stay as they are (removing every column keeps them), and the first column added must then
/// have as many values as the counts (when given), the feasibility and every result list.
///
/// Binary and Spin columns hold a byte per row, Integer and Real columns a float (see
/// `Column`); a table of binaries takes about one byte per value.
///
/// Absent and empty differ for the three optional lists: absent means never given or never
/// evaluated. An empty result map means there are no such results.
///
/// The constructions from rows, columns, bit counts and random draws, `aggregate` and
/// `merge_many` ask the cancellation check (cancel.hpp) as they go, and fail with
/// `Interrupted`, changing nothing, when it answers stop.
class Solution {
 public:
  // --- Creation -------------------------------------------------------------------------

  /// No columns, no counts, optional lists absent, empty result maps, no timing, Minimize.
  [[nodiscard]] static Solution empty() { return Solution(); }
  /// The empty solution with `sense`.
  [[nodiscard]] static Solution with_sense(Sense sense);
  /// The empty solution with one empty column per variable of `env` in its order (Binary,
  /// Spin, Integer, Real by type; inverted twins get none). Fails with the first error of
  /// reading a variable.
  [[nodiscard]] static Result<Solution> from_env(const ArcEnv& env);

  /// `n` rows drawn uniformly for the variables of `env`, in its order, all `n` values of a
  /// variable before the next: Binary 0/1 and Spin -1/1 from the top bit of a 32-bit word;
  /// Integer within its bounds (an unbounded side is the end of the i64 range); Real within
  /// its bounds; inverted twins get no column and consume nothing. Counts are `n` ones,
  /// timing runs from the call's start to the end of the draws, then the rows are
  /// aggregated. The sense is `sense`, else Minimize.
  /// The generator is ChaCha12 keyed by the PCG32 expansion of `seed`, or by 32 bytes of
  /// system entropy without one; one seed always reproduces the same columns.
  /// Fails with `RandomSampling`: "unexpected bounds." (an Integer bound outside
  /// [-2^63, 2^63) or NaN), "low > high (or equal if exclusive) in uniform distribution",
  /// "Non-finite range in uniform distribution" (a Real range whose width overflows, so
  /// every Real variable with an unbounded side); and with the errors of reading a
  /// variable. O(n x variables) plus `aggregate`.
  [[nodiscard]] static Result<Solution> from_random(std::size_t n,
                                                    std::optional<std::uint64_t> seed,
                                                    const ArcEnv& env,
                                                    std::optional<Sense> sense = std::nullopt);
  /// The draw above over the model's environment with the model's sense, then evaluated
  /// against `model` (`Model::evaluate_solution`, whose errors are returned unchanged).
  [[nodiscard]] static Result<Solution> from_random(std::size_t n,
                                                    std::optional<std::uint64_t> seed,
                                                    const Model& model);

  // --- Construction from sample data ------------------------------------------------------
  // Each builds every column in bulk (one typed pass per column or block of rows, the kind
  // tests hoisted out of the element loops) and checks that every column gets one value per
  // row. The result holds the columns only: counts empty, optional lists absent, Minimize,
  // not aggregated; callers add their per-row data and aggregate.

  /// The name and kind of a column to build.
  struct ColumnSpec {
    std::string name;
    ColKind kind;
  };
  /// A bit string and how often it was drawn.
  using BitCount = std::pair<std::string, std::uint64_t>;

  /// One column per variable of `env` in its order, by type (Binary, Spin, Integer, Real;
  /// inverted twins get none). Fails with the first error of reading a variable.
  [[nodiscard]] static Result<std::vector<ColumnSpec>> column_specs(const ArcEnv& env);
  /// Whether a column of `kind` accepts every value (the tests of the validating adders).
  [[nodiscard]] static bool values_fit(ColKind kind, std::span<const double> values) noexcept;

  /// The columns `columns` (names distinct) filled from `table`: table column j fills the
  /// column named `names[j]`, for every j below both the number of names and of table
  /// columns, row by row; further names and table columns are not looked at. Fails with, in
  /// this order: `SampleUnexpectedVariable` carrying the first name that has no column,
  /// unless a value of an earlier table column does not fit its column's kind, which fails
  /// with `SampleIncompatibleVtype` (every value is tested, and stored truncated, as by the
  /// validating adders); then, when the table has rows, `SampleIncorrectLength` "expected a
  /// value of '{name}' in each of the {rows} samples, found {n}" for the first column, in
  /// column order, that no table column or several fill. O(rows x columns), reading the
  /// table in cache-sized tiles.
  [[nodiscard]] static Result<Solution> from_rows(std::span<const ColumnSpec> columns,
                                                  std::span<const std::string> names,
                                                  const FloatTable& table);
  /// The columns `columns` holding `values[i]` each, tested and stored as by the validating
  /// adders. For each column in order: `SampleIncorrectLength` as `from_rows` says unless it
  /// has `rows` values, then `SampleIncompatibleVtype` for a value that does not fit.
  /// Precondition: one list of values per column.
  [[nodiscard]] static Result<Solution> from_columns(std::span<const ColumnSpec> columns,
                                                     std::span<const std::vector<double>> values,
                                                     std::size_t rows);
  /// One row per bit string, in order, with its count: the k-th character read (from the
  /// left for "LTR", from the right for "RTL") belongs to the k-th name of `order`; "0"
  /// stores 0 (Binary) or 1 (Spin), "1" stores 1 or -1. The columns are the names of
  /// `order` sorted by variable id (`ArcEnv::sort`). Fails with, in this order: the sort's
  /// `VariableNotExisting`; `Translation` "solution contains reference to non-binary or
  /// non-spin variables." for a name of another type; `Translation` "`bit_order` must be
  /// 'RTL' or 'LTR'."; for the first bit string in order, `SampleIncorrectLength` "sample at
  /// index '{i}' has an unexpected length" unless it has one byte per name, or `Translation`
  /// "unexpected char in bitstring." for a character other than "0" and "1"; then
  /// `SampleIncorrectLength` as `from_rows` says for a name given twice; then `Computation`
  /// when the counts add up to more than 2^64 - 1.
  [[nodiscard]] static Result<Solution> from_bit_counts(const ArcEnv& env,
                                                        std::span<const std::string> order,
                                                        std::string_view bit_order,
                                                        std::span<const BitCount> data);

  // --- Columns --------------------------------------------------------------------------

  /// Put a column under `name`: an existing column is replaced in place (its position
  /// kept), a new name is appended. The validating adders check every value first and fail
  /// with `SampleIncompatibleVtype`, leaving the solution unchanged, unless each value
  /// truncated toward zero is 0 or 1 (Binary; -1 < x < 2), -1 or 1 (Spin; -2 < x <= -1 or
  /// 1 <= x < 2), or lies in [-2^63, 2^63) (Integer); NaN and the infinities fail. The
  /// truncated values are stored. Every adder then keeps the shape (see the class comment):
  /// `SampleIncorrectLength` "expected {R} values for '{name}', is {n}" unless the column
  /// has as many values as the other columns, or, as the only column, as the per-row lists.
  [[nodiscard]] Status add_binary(std::string_view name, std::span<const double> values);
  [[nodiscard]] Status add_spin(std::string_view name, std::span<const double> values);
  [[nodiscard]] Status add_integer(std::string_view name, std::span<const double> values);
  /// Stores `values` unchanged, NaN and infinities included.
  [[nodiscard]] Status add_real(std::string_view name, std::vector<double> values);
  [[nodiscard]] Status add_empty_binary(std::string_view name);
  [[nodiscard]] Status add_empty_spin(std::string_view name);
  [[nodiscard]] Status add_empty_real(std::string_view name);
  /// The adder of `vtype`'s kind; InvertedBinary stores nothing and succeeds.
  [[nodiscard]] Status add_col(std::string_view name, types::Vtype vtype,
                               std::span<const double> values);
  /// Puts `column` as it is, its values unchecked, under `name`: the shape as above.
  [[nodiscard]] Status add_col(std::string_view name, Column column);

  /// Removes and returns the column `name`, the others keeping their order; nullopt when
  /// there is none. Only the columns change (a `variable_bounds` entry stays). O(columns).
  std::optional<Column> remove_col(std::string_view name);
  /// `remove_col` for each name in turn (a name given twice yields nullopt the second time),
  /// in one pass over the columns. O(columns + names) expected.
  std::vector<std::optional<Column>> remove_cols(std::span<const std::string> names);

  /// Appends a row: `count` to the counts, `raw_energy` to the raw energies when both are
  /// present, each value to the column of its name (a new name gets a new one-value column
  /// at the end). Objective values are not touched. All or nothing: when a value's kind
  /// differs from its column's, it fails with `Dtype` carrying the value's kind word; then,
  /// when the row would break the shape (a column not named, a new name beside rows, counts
  /// not one per row, feasibility or results present), with `SampleIncorrectLength`; then
  /// with `Computation` when the count total would pass 2^64 - 1.
  [[nodiscard]] Status push(const SampleRow& sample, std::uint64_t count,
                            std::optional<double> raw_energy);

  // --- Per-row data ---------------------------------------------------------------------

  /// Columns by variable name, in column order.
  [[nodiscard]] const ColumnMap& columns() const noexcept { return columns_; }
  /// How often each row was drawn.
  [[nodiscard]] const std::vector<std::uint64_t>& counts() const noexcept { return counts_; }
  /// The energy of each row as the producer gave it; any length.
  [[nodiscard]] const std::optional<std::vector<double>>& raw_energies() const noexcept {
    return raw_energies_;
  }
  /// The objective value of each row, from evaluation against a model; any length.
  [[nodiscard]] const std::optional<std::vector<double>>& obj_values() const noexcept {
    return obj_values_;
  }
  /// Whether each row satisfies every constraint and variable bound.
  [[nodiscard]] const std::optional<std::vector<bool>>& feasible() const noexcept {
    return feasible_;
  }
  /// Per constraint name, whether each row satisfies it.
  [[nodiscard]] const ResultMap& constraints() const noexcept { return constraints_; }
  /// Per variable name, whether each row's value lies within the variable's bounds.
  [[nodiscard]] const ResultMap& variable_bounds() const noexcept { return variable_bounds_; }
  [[nodiscard]] const std::optional<Timing>& timing() const noexcept { return timing_; }
  [[nodiscard]] Sense sense() const noexcept { return sense_; }

  /// Replaces the counts. Fails, changing nothing, with `SampleIncorrectLength` when the
  /// solution has columns and `counts` is neither one per row nor empty, then with
  /// `Computation` "the counts add up to more than 18446744073709551615". O(rows).
  [[nodiscard]] Status set_counts(std::vector<std::uint64_t> counts);
  /// Replaces the raw energies, stored whatever their length.
  void set_raw_energies(std::optional<std::vector<double>> values) noexcept {
    raw_energies_ = std::move(values);
  }
  /// Replaces the objective values, stored whatever their length.
  void set_obj_values(std::optional<std::vector<double>> values) noexcept {
    obj_values_ = std::move(values);
  }
  /// Replaces the feasibility flags: `SampleIncorrectLength` as `set_counts` says (empty is
  /// no exception here), changing nothing.
  [[nodiscard]] Status set_feasible(std::optional<std::vector<bool>> flags);
  /// Puts the results of constraint `name` (replacing its list in place, else appending):
  /// `SampleIncorrectLength` as `set_feasible` says.
  [[nodiscard]] Status set_constraint_results(std::string_view name, std::vector<bool> flags);
  /// As `set_constraint_results`, for the bound results of variable `name`.
  [[nodiscard]] Status set_bound_results(std::string_view name, std::vector<bool> flags);
  /// Replace a whole result map; each list is checked as `set_feasible` says.
  [[nodiscard]] Status set_constraints(ResultMap results);
  [[nodiscard]] Status set_variable_bounds(ResultMap results);
  void set_timing(std::optional<Timing> timing) noexcept { timing_ = std::move(timing); }
  void set_sense(Sense sense) noexcept { sense_ = sense; }

  /// The columns, counts, raw energies, timing and sense, without objective values,
  /// feasibility or results: what evaluation against a model starts from.
  [[nodiscard]] Solution without_results() const&;
  [[nodiscard]] Solution without_results() &&;

  // --- Access ---------------------------------------------------------------------------

  /// The length of the first column; 0 without columns.
  [[nodiscard]] std::size_t num_rows() const noexcept;
  [[nodiscard]] std::size_t num_columns() const noexcept { return columns_.size(); }
  /// The sum of the counts, which never wraps: the number of draws, not of rows. O(rows).
  [[nodiscard]] std::uint64_t n_samples() const noexcept;
  /// The column names in column order.
  [[nodiscard]] std::vector<std::string> variable_names() const;

  /// The stored float at (row, column position). Precondition: the column exists and
  /// reaches the row (an internal fault otherwise).
  [[nodiscard]] double operator[](std::size_t row, std::size_t column) const;
  /// The stored float at (row, column name). Precondition as above.
  [[nodiscard]] double operator[](std::size_t row, std::string_view name) const;
  /// The stored float at (row, name); nullopt when the solution has no column or the row is
  /// not below the number of rows. Precondition: the name has a column (an internal fault
  /// otherwise).
  [[nodiscard]] std::optional<double> value(std::size_t row, std::string_view name) const;
  /// The `Assignment` at (row, name). Precondition as for `operator[]`.
  [[nodiscard]] Assignment assignment(std::size_t row, std::string_view name) const;
  /// The `Assignment` at (row, name). A row not below the number of rows fails first with
  /// `IndexOutOfBounds` "{row}, is {rows}"; then a name without a column with
  /// `VariableNotExisting` carrying it.
  [[nodiscard]] Result<Assignment> try_assignment(std::size_t row, std::string_view name) const;
  /// The `Assignment` at (row, column position): `IndexOutOfBounds` with "{row}, number of
  /// samples is {rows}", then "{column}, sample length is {columns}".
  [[nodiscard]] Result<Assignment> try_assignment_idx(std::size_t row, std::size_t column) const;

  /// The view of `row` when row < num_rows(), else nullopt.
  [[nodiscard]] std::optional<SampleView> sample(std::size_t row) const;
  [[nodiscard]] std::optional<ResultView> result(std::size_t row) const;
  /// One view per row, in row order.
  [[nodiscard]] RowRange<SampleView> samples() const { return {*this, num_rows()}; }
  [[nodiscard]] RowRange<ResultView> results() const { return {*this, num_rows()}; }

  /// A one-row solution of `row`: every column's value, its count, its entry of each
  /// present optional list and of every result list; timing and sense copied.
  /// Precondition: row < num_rows(), and the counts and the present raw energies and
  /// objective values reach it (an internal fault otherwise).
  [[nodiscard]] Solution extract(std::size_t row) const;

  // --- Whole solutions ------------------------------------------------------------------

  /// Merges rows with equal values in every column (the stored floats compared by bit
  /// pattern, so -0.0 differs from 0.0 and every NaN equals every NaN; kinds play no
  /// part). The first occurrence survives with its own per-row data, its count the sum of
  /// all occurrences' counts; surviving rows keep their order. Fails with `Computation`,
  /// changing nothing, when a row to be removed is missing from the counts (not given yet),
  /// the raw energies or the objective values; entries of those beyond the rows stay.
  /// Nothing happens without columns. Each row is hashed once over its packed values;
  /// O(rows x columns) expected.
  [[nodiscard]] Status aggregate();

  /// A new solution of the rows where `mask` is true, in order, every per-row list filtered
  /// alike (each over the positions below both its length and the mask's); timing and sense
  /// copied; not aggregated. Fails with `Computation` "The mask's length does not match the
  /// number of samples" unless the mask has one entry per row (without columns: is empty).
  [[nodiscard]] Result<Solution> filter_by_mask(const std::vector<bool>& mask) const;

  /// Appends the rows of every solution to a copy of the first and aggregates: columns by
  /// name (the first solution's column order stays), counts, result lists by name; each
  /// optional list survives only when every solution has it, likewise an empty or
  /// non-empty result map and the timing (the earliest start, the latest end, the sum of
  /// the QPU times present). An empty list gives the empty solution. Fails with
  /// `UnsupportedOperation` "solutions with different sense cannot be merged."; `Dtype`
  /// carrying the later column's kind word when kinds differ; `UnsupportedOperation` when
  /// the column names, or the names of two non-empty result maps, differ; `Computation`
  /// when a solution with columns has counts, raw energies or objective values not one per
  /// row, or when the counts add up to more than 2^64 - 1.
  [[nodiscard]] static Result<Solution> merge_many(std::span<const Solution> solutions);
  /// The merge above, then evaluated against `model` (`Model::evaluate_solution`, whose
  /// errors are returned unchanged). An empty list gives the empty solution, not evaluated.
  [[nodiscard]] static Result<Solution> merge_many(std::span<const Solution> solutions,
                                                   const Model& model);

  // --- Statistics (read only; zero usable rows give NaN) --------------------------------

  /// The count-weighted mean of the selected list over the first min(counts, list) rows.
  /// `Computation` "Field '{}' not evaluated." when the list is absent.
  [[nodiscard]] Result<double> expectation_value(
      std::optional<ValueSource> source = std::nullopt) const;
  /// The share of the counts over the first min(counts, feasible) rows whose row is
  /// feasible. `Computation` "feasible is not set." when there is no feasibility list.
  [[nodiscard]] Result<double> feasibility_ratio() const;
  /// The mean weighted by count x exp(-beta x value), unshifted (all weights underflowing
  /// give NaN). `Computation` "beta needs to be >= 0, is {}" for a negative, infinite or NaN
  /// beta, tested before the list, then as `expectation_value`.
  [[nodiscard]] Result<double> temperature_weighted(
      double beta, std::optional<ValueSource> source = std::nullopt) const;
  /// The mean of the ceil(alpha x m) smallest of all m values of the list under the total
  /// order of floats, counts ignored. `Computation` "alpha not in (0, 1], is {}" tested
  /// first, then as `expectation_value`. O(m) expected (selection, not a sort).
  [[nodiscard]] Result<double> cvar(double alpha,
                                    std::optional<ValueSource> source = std::nullopt) const;
  /// The constraint with the most rows violating it (counts ignored); on ties the last in
  /// map order. `Computation` "constraints is not set." without constraint results.
  [[nodiscard]] Result<std::string> highest_constraint_violations() const;
  /// The feasible rows, among the first min(obj_values, feasible), whose objective value is
  /// within 2^-52 (absolute or relative) of the best one (smallest for Minimize, largest for
  /// Maximize, by the total order of floats), in row order; a NaN or infinite difference is
  /// never within, so an infinite or NaN best gives an empty list. nullopt when objective
  /// values or feasibility are absent or no row is feasible.
  [[nodiscard]] std::optional<std::vector<ResultView>> best() const;

  // --- Equality -------------------------------------------------------------------------

  /// Equal columns by name (order ignored), counts, sense, timing, raw energies and
  /// objective values (absent only equals absent), feasibility (absent counts as empty),
  /// and every result list of `a` equal in `b`. Floats compare by IEEE equality.
  /// NOTE: one-way for the result maps: entries only `b` has are not looked at.
  friend bool operator==(const Solution& a, const Solution& b);
  /// The same answer as `==`: there is no environment to match names across.
  [[nodiscard]] bool equal_contents(const Solution& other) const { return *this == other; }

 private:
  /// The one shape rule: fails with `SampleIncorrectLength` unless a list of `length`
  /// entries, `what` and then `name` quoted in single quotes when given ("constraint 'c1'"),
  /// fits a table of `rows` rows.
  static Status check_length(std::size_t length, std::size_t rows, std::string_view what,
                             std::optional<std::string_view> name = std::nullopt);
  /// Fails unless counts of length `counts` (0: not given), the feasibility and every result
  /// list fit a table of `rows` rows.
  Status check_lists(std::size_t rows, std::size_t counts) const;
  /// `check_length` against the rows, when there are columns.
  Status fits_rows(std::size_t length, std::string_view what,
                   std::optional<std::string_view> name = std::nullopt) const;
  /// Puts `column` under `name` unchecked: the builders that give every column its rows.
  void put_column(std::string_view name, Column column);
  static Result<Column> draw_column(ChaChaRng& rng, const VarRef& var, types::Vtype vtype,
                                    std::size_t n);
  /// Appends the values of `next`'s columns to the columns of the same names.
  Status append_columns(const Solution& next);

  ColumnMap columns_;
  std::vector<std::uint64_t> counts_;
  std::optional<std::vector<double>> raw_energies_;
  std::optional<std::vector<double>> obj_values_;
  std::optional<std::vector<bool>> feasible_;
  ResultMap constraints_;
  ResultMap variable_bounds_;
  std::optional<Timing> timing_;
  Sense sense_ = Sense::Minimize;
};

}  // namespace zelkmodel::core
