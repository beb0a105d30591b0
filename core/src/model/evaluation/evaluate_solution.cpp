// Evaluating every row of a solution against a model.
//
// The per-row algorithm reads each variable by name in every row and may fail in any row.
// Its failures depend on the row only through the column lengths: every other check gives
// the same answer in each row. So the first error is found by running that algorithm as
// written on row 0 and on the first row some column does not reach. Without an error, the
// rows are evaluated with every column resolved once, in blocks of rows.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "model/evaluation/evaluate.hpp"
#include "ops/expr/rows_eval.hpp"
#include "zelkmodel/core/model.hpp"
#include "zelkmodel/core/ops/utils.hpp"
#include "zelkmodel/error/bounded_quote.hpp"
#include "zelkmodel/error/internal_fault.hpp"

namespace zelkmodel::core {
namespace {

// One column: its bounds and, unless its variable is an inverted twin, the variable's id,
// at which its values enter the evaluation.
struct ColumnSlot {
  const Column* column;
  Bounds bounds;
  std::optional<VarId> id;
};

// The per-row lists under construction, moved into the result at the end.
struct RowResults {
  std::vector<double> obj_values;
  std::vector<bool> feasible;
  std::vector<std::vector<bool>> constraints;  // per constraint, in collection order
  std::vector<std::vector<bool>> bounds;       // per column, in column order
};

// Steps 1 and 2: every model variable needs a column; checked once, also without rows.
Status check_model_columns(const Model& m, const Solution& s) {
  const Result<std::vector<VarRef>> vars = m.vars();
  if (!vars) return std::unexpected(vars.error());
  for (const VarRef& v : *vars) {
    Result<std::string> name = v.name();
    if (!name) return std::unexpected(std::move(name.error()));
    if (!s.columns().contains(*name)) {
      return fail(ErrorKind::Evaluation,
                  "variable '" + error::quote(*name) + "' is not contained in sample");
    }
  }
  return {};
}

// Step 5 on one row exactly as written, keeping nothing: the first error it meets.
Status check_row(const Model& m, const Solution& s, std::size_t row, std::vector<double>& dense) {
  const SampleView view(s, row);
  {
    const ArcEnv::ReadGuard env = m.env().read();
    if (Status st = ops::utils::fill_dense_sample(*env, view, dense); !st) return st;
  }
  if (Result<double> v = m.objective.evaluate_sample_quick(dense); !v) {
    return std::unexpected(std::move(v.error()));
  }
  for (const auto& [key, c] : m.constraints) {
    if (Result<double> v = c.lhs.evaluate_sample_quick(dense); !v) {
      return std::unexpected(std::move(v.error()));
    }
  }
  for (const auto& [name, column] : s.columns()) {
    const Result<VarRef> var = m.env().lookup(name);
    if (!var) return std::unexpected(var.error());
    if (Result<double> v = view.try_index(name); !v) return std::unexpected(std::move(v.error()));
    if (Status st = var->check_living(); !st) return st;
    if (Result<Bounds> b = var->bounds(); !b) return std::unexpected(std::move(b.error()));
  }
  return {};
}

// Every column, in column order. Precondition: row 0 passed `check_row`, so every column
// names a variable and every variable but the twins has a column.
std::vector<ColumnSlot> plan_columns(const Environment& env, const Solution& s) {
  std::vector<ColumnSlot> out;
  out.reserve(s.columns().size());
  for (const auto& [name, column] : s.columns()) {
    const std::optional<VarId> id = env.find_id(name);
    if (!id) error::internal_fault("column '" + error::quote(name) + "' names no variable");
    const Variable& v = env[*id];
    out.push_back({&column, v.bounds, v.vtype == Vtype::InvertedBinary ? std::nullopt : id});
  }
  return out;
}

// The column of every variable id, inverted twins reading their binary variable's column.
// Precondition as for `plan_columns`.
std::vector<internal::VarColumn> plan_ids(const Environment& env, const Solution& s,
                                          std::span<const ColumnSlot> columns) {
  std::vector<internal::VarColumn> out(env.next_id());
  for (const ColumnSlot& c : columns) {
    if (c.id) out[*c.id] = {c.column, false};
  }
  const std::span<const VarId> ids = env.ids();
  const std::span<const Variable> records = env.records();
  for (std::size_t k = 0; k < ids.size(); ++k) {
    const Variable& v = records[k];
    if (v.vtype != Vtype::InvertedBinary) continue;
    const Variable* binary = v.inverted ? env.find(*v.inverted) : nullptr;
    const auto column = binary ? s.columns().find(binary->name.view()) : s.columns().end();
    if (column == s.columns().end()) {
      error::internal_fault("twin '" + error::quote(v.name.view()) + "' unreadable");
    }
    out[ids[k]] = {&column->second, true};
  }
  return out;
}

// Flags are gathered a word of 64 rows at a time, row r of a word at bit r.
using Flags = std::uint64_t;
constexpr std::size_t kWordRows = 64;
static_assert(internal::RowsEvaluator::kBlockRows == kWordRows, "a block's flags fill one word");

// Sets the flags of rows [start, start + n) that `flags` holds; the lists start all false,
// so only the true flags are written.
void store_flags(std::vector<bool>& list, std::size_t start, std::size_t n, Flags flags) {
  if (n < kWordRows) flags &= (Flags{1} << n) - 1;
  const auto first = list.begin() + static_cast<std::ptrdiff_t>(start);
  if (flags == ~Flags{0}) {
    std::fill(first, first + kWordRows, true);
    return;
  }
  for (; flags != 0; flags &= flags - 1) first[std::countr_zero(flags)] = true;
}

// Each column's bound flags, over all rows a word at a time, into its list and `feasible`.
void bound_flags(std::span<const ColumnSlot> columns, std::size_t rows,
                 std::vector<Flags>& feasible, RowResults& out) {
  for (std::size_t j = 0; j < columns.size(); ++j) {
    const Bounds& bounds = columns[j].bounds;
    columns[j].column->visit_stored([&](auto values) {
      for (std::size_t start = 0, w = 0; start < rows; start += kWordRows, ++w) {
        const std::size_t n = std::min(kWordRows, rows - start);
        Flags within = 0;
        for (std::size_t r = 0; r < n; ++r) {
          within |= Flags{bounds.contains(static_cast<double>(values[start + r]))} << r;
        }
        store_flags(out.bounds[j], start, n, within);
        feasible[w] &= within;
      }
    });
  }
}

// Whether each of the values holds against `c`.
Flags constraint_flags(const Constraint& c, std::span<const double> values) {
  const auto take = [&](auto holds) {
    Flags flags = 0;
    for (std::size_t r = 0; r < values.size(); ++r) flags |= Flags{holds(values[r])} << r;
    return flags;
  };
  const double rhs = c.rhs;
  switch (c.comparator) {
    case Comparator::Eq:
      return take([rhs](double v) { return v == rhs; });
    case Comparator::Le:
      return take([rhs](double v) { return v <= rhs; });
    case Comparator::Ge:
      break;
  }
  return take([rhs](double v) { return v >= rhs; });
}

// Step 5 for every row. Precondition: `check_row` passed on row 0 and every column reaches
// every row; then no step can fail, as their failures do not depend on the values. False,
// `out` partly written, when the cancellation check stopped the work.
[[nodiscard]] bool evaluate_rows(const Model& m, const Solution& s, std::size_t rows,
                                 RowResults& out) {
  std::vector<ColumnSlot> columns;
  std::vector<internal::VarColumn> by_id;
  {
    const ArcEnv::ReadGuard env = m.env().read();
    columns = plan_columns(*env, s);
    by_id = plan_ids(*env, s, columns);
  }
  std::vector<Flags> feasible((rows + kWordRows - 1) / kWordRows, ~Flags{0});
  bound_flags(columns, rows, feasible, out);

  std::vector<const Expression*> exprs{&m.objective};
  std::vector<const Constraint*> constraints;
  for (const auto& [key, c] : m.constraints) {
    exprs.push_back(&c.lhs);
    constraints.push_back(&c);
  }
  const internal::RowsEvaluator evaluator(exprs, [&by_id](VarId id) { return by_id[id]; });
  const auto sink = [&](std::size_t k, std::size_t start, std::span<const double> values) {
    if (k == 0) {
      std::ranges::copy(values, out.obj_values.begin() + static_cast<std::ptrdiff_t>(start));
      return;
    }
    const Flags holds = constraint_flags(*constraints[k - 1], values);
    store_flags(out.constraints[k - 1], start, values.size(), holds);
    feasible[start / kWordRows] &= holds;
  };
  if (!evaluator.run(rows, sink)) return false;
  for (std::size_t start = 0, w = 0; start < rows; start += kWordRows, ++w) {
    store_flags(out.feasible, start, std::min(kWordRows, rows - start), feasible[w]);
  }
  return true;
}

// Steps 1 to 6 but the copies: the results of every row, or the first error.
Result<RowResults> evaluate_all(const Model& m, const Solution& s) {
  if (Status st = check_model_columns(m, s); !st) return std::unexpected(std::move(st.error()));
  const std::size_t rows = s.num_rows();
  RowResults results;
  if (rows > 0) {
    std::vector<double> dense(m.env().read()->next_id(), 0.0);
    // Row 0 meets the per-row algorithm's first error, if any: every column reaches every row.
    if (Status st = check_row(m, s, 0, dense); !st) {
      return std::unexpected(std::move(st.error()));
    }
    results.obj_values.resize(rows);
    results.feasible.resize(rows);
    results.constraints.assign(m.constraints.size(), std::vector<bool>(rows));
    results.bounds.assign(s.columns().size(), std::vector<bool>(rows));
    if (!evaluate_rows(m, s, rows, results)) return interrupted();
  } else {
    results.constraints.resize(m.constraints.size());
    results.bounds.resize(s.columns().size());
  }
  return results;
}

// `carried` (columns, counts, raw energies, timing and sense of the input) with the results
// of `m` put in, one per row.
Solution with_results(const Model& m, Solution carried, RowResults results) {
  carried.set_obj_values(std::move(results.obj_values));
  ResultMap constraints;
  std::size_t k = 0;
  for (const auto& [key, c] : m.constraints) {
    constraints.emplace(key, std::move(results.constraints[k++]));
  }
  ResultMap bounds;
  std::size_t j = 0;
  for (const auto& [name, column] : carried.columns()) {
    bounds.emplace(name, std::move(results.bounds[j++]));
  }
  if (!carried.set_feasible(std::move(results.feasible)) ||
      !carried.set_constraints(std::move(constraints)) ||
      !carried.set_variable_bounds(std::move(bounds))) {
    error::internal_fault("the results of an evaluation do not fit its rows");
  }
  return carried;
}

}  // namespace

namespace internal {

Result<Solution> evaluate_taking(const Model& model, Solution solution) {
  Result<RowResults> results = evaluate_all(model, solution);
  if (!results) return std::unexpected(std::move(results.error()));
  return with_results(model, std::move(solution).without_results(), std::move(*results));
}

}  // namespace internal

Result<Solution> Model::evaluate_solution(const Solution& solution) const {
  Result<RowResults> results = evaluate_all(*this, solution);
  if (!results) return std::unexpected(std::move(results.error()));
  return with_results(*this, solution.without_results(), std::move(*results));
}

}  // namespace zelkmodel::core
