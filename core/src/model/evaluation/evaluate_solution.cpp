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
#include "zelkmodel/core/model.hpp"
#include "zelkmodel/core/ops/utils.hpp"
#include "zelkmodel/error/internal_fault.hpp"

namespace zelkmodel::core {
namespace {

// One column: its values, the bounds of its variable and, unless that variable is an
// inverted twin, the variable's id, at which its values enter the evaluation.
struct ColumnSlot {
  const double* values;
  Bounds bounds;
  std::optional<VarId> id;
};

// An inverted twin, which takes 1 - value of its binary variable's column.
struct TwinSlot {
  VarId id;
  const double* values;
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
    if (!s.columns.contains(*name)) {
      return fail(ErrorKind::Evaluation, "variable '" + *name + "' is not contained in sample");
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
  for (const auto& [name, column] : s.columns) {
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
  out.reserve(s.columns.size());
  for (const auto& [name, column] : s.columns) {
    const std::optional<VarId> id = env.find_id(name);
    if (!id) error::internal_fault("column '" + name + "' names no variable");
    const Variable& v = env[*id];
    out.push_back(
        {column.values().data(), v.bounds, v.vtype == Vtype::InvertedBinary ? std::nullopt : id});
  }
  return out;
}

// Every inverted twin of the environment. Precondition as for `plan_columns`.
std::vector<TwinSlot> plan_twins(const Environment& env, const Solution& s) {
  std::vector<TwinSlot> out;
  const std::span<const VarId> ids = env.ids();
  const std::span<const Variable> records = env.records();
  for (std::size_t k = 0; k < ids.size(); ++k) {
    const Variable& v = records[k];
    if (v.vtype != Vtype::InvertedBinary) continue;
    const Variable* binary = v.inverted ? env.find(*v.inverted) : nullptr;
    const auto column = binary ? s.columns.find(binary->name.view()) : s.columns.end();
    if (column == s.columns.end()) error::internal_fault("twin '" + v.name.str() + "' unreadable");
    out.push_back({ids[k], column->second.values().data()});
  }
  return out;
}

// Rows are evaluated in blocks. A block holds each variable's values for its rows side by
// side (variable id v at `block + v * kBlockRows`), copied from the columns in short
// contiguous runs; every expression then runs term by term over the rows of the block.
constexpr std::size_t kBlockRows = 64;
using BlockRow = std::array<double, kBlockRows>;

// One flag per row of a block, row r at bit r.
using BlockFlags = std::uint64_t;
static_assert(kBlockRows == 64, "a block's flags fill one word");

// Sets the flags of rows [start, start + n) that `flags` holds; the lists start all false,
// so only the true flags are written.
void store_flags(std::vector<bool>& list, std::size_t start, std::size_t n, BlockFlags flags) {
  if (n < kBlockRows) flags &= (BlockFlags{1} << n) - 1;
  const auto first = list.begin() + static_cast<std::ptrdiff_t>(start);
  if (flags == ~BlockFlags{0}) {
    std::fill(first, first + kBlockRows, true);
    return;
  }
  for (; flags != 0; flags &= flags - 1) first[std::countr_zero(flags)] = true;
}

// The values of rows [start, start + n) enter the block; ids that are no variable keep their
// 0.0. Each column's bound flags are taken on the way, while its values are at hand, and
// collected into `feasible`.
void fill_block(std::span<const ColumnSlot> columns, std::span<const TwinSlot> twins,
                std::size_t start, std::size_t n, double* block, BlockFlags& feasible,
                RowResults& out) {
  for (std::size_t j = 0; j < columns.size(); ++j) {
    const ColumnSlot& c = columns[j];
    const double* v = c.values + start;
    if (c.id) std::copy_n(v, n, block + std::size_t{*c.id} * kBlockRows);
    BlockFlags within = 0;
    for (std::size_t r = 0; r < n; ++r) {
      within |= BlockFlags{c.bounds.contains(v[r])} << r;
    }
    store_flags(out.bounds[j], start, n, within);
    feasible &= within;
  }
  for (const TwinSlot& t : twins) {
    const double* v = t.values + start;
    double* to = block + std::size_t{t.id} * kBlockRows;
    for (std::size_t r = 0; r < n; ++r) to[r] = 1.0 - v[r];
  }
}

// The value of `e` on each row of `block`. Each row sees exactly the operations of
// `Expression::evaluate_sample_quick` on its dense sample, in the same order, so the floats
// agree: the offset, then bias x value per linear term by id, (row value x column value) x
// bias per quadratic entry, the coefficient times its values per higher-order entry. The
// terms are walked once per chunk of rows, whose sums stay in registers; the loops always
// cover the whole block (rows past the last one hold stale values, whose results are not
// used). Precondition: every stored id lies within the block.
BlockRow evaluate_block(const Expression& e, const double* block) {
  constexpr std::size_t kChunk = 8;
  BlockRow out;
  for (std::size_t c = 0; c < kBlockRows; c += kChunk) {
    const auto at = [block, c](VarId id) { return block + std::size_t{id} * kBlockRows + c; };
    std::array<double, kChunk> acc;
    acc.fill(e.offset());
    for (const OneVarTerm& t : e.linear_part()) {
      const double* x = at(t.idx);
#pragma GCC unroll 8
      for (std::size_t r = 0; r < kChunk; ++r) acc[r] = acc[r] + t.bias * x[r];
    }
    if (e.quadratic_part()) {
      for (const TwoVarTerm& row : e.quadratic_part()->adj()) {
        const double* x = at(row.idx);
        for (const OneVarTerm& t : row.neighborhood) {
          const double* y = at(t.idx);
#pragma GCC unroll 8
          for (std::size_t r = 0; r < kChunk; ++r) acc[r] = acc[r] + (x[r] * y[r]) * t.bias;
        }
      }
    }
    if (e.higher_order_part()) {
      for (const HigherOrder::Entry h : e.higher_order_part()->iter_contrib()) {
        std::array<double, kChunk> product;
        product.fill(h.bias);
        for (const VarId id : h.ids) {
          const double* x = at(id);
#pragma GCC unroll 8
          for (std::size_t r = 0; r < kChunk; ++r) product[r] = product[r] * x[r];
        }
#pragma GCC unroll 8
        for (std::size_t r = 0; r < kChunk; ++r) acc[r] = acc[r] + product[r];
      }
    }
    std::copy(acc.begin(), acc.end(), out.begin() + static_cast<std::ptrdiff_t>(c));
  }
  return out;
}

// Whether each of the first `n` values holds against `c`.
BlockFlags constraint_flags(const Constraint& c, const BlockRow& values, std::size_t n) {
  const auto take = [&](auto holds) {
    BlockFlags flags = 0;
    for (std::size_t r = 0; r < n; ++r) flags |= BlockFlags{holds(values[r])} << r;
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
// every row; then no step can fail, as their failures do not depend on the values.
void evaluate_rows(const Model& m, const Solution& s, std::size_t rows, std::size_t width,
                   RowResults& out) {
  std::vector<ColumnSlot> columns;
  std::vector<TwinSlot> twins;
  {
    const ArcEnv::ReadGuard env = m.env().read();
    columns = plan_columns(*env, s);
    twins = plan_twins(*env, s);
  }
  std::vector<double> block(width * kBlockRows, 0.0);
  for (std::size_t start = 0; start < rows; start += kBlockRows) {
    const std::size_t n = std::min(kBlockRows, rows - start);
    BlockFlags feasible = ~BlockFlags{0};
    fill_block(columns, twins, start, n, block.data(), feasible, out);
    const BlockRow objective = evaluate_block(m.objective, block.data());
    std::copy_n(objective.begin(), n, out.obj_values.begin() + static_cast<std::ptrdiff_t>(start));
    std::size_t k = 0;
    for (const auto& [key, c] : m.constraints) {
      const BlockFlags holds = constraint_flags(c, evaluate_block(c.lhs, block.data()), n);
      store_flags(out.constraints[k++], start, n, holds);
      feasible &= holds;
    }
    store_flags(out.feasible, start, n, feasible);
  }
}

// Rows 0 and, when some column is too short, the first row it does not reach: where the
// per-row algorithm meets its first error, if any.
Status find_first_error(const Model& m, const Solution& s, std::size_t rows,
                        std::vector<double>& dense) {
  if (Status st = check_row(m, s, 0, dense); !st) return st;
  std::size_t reached = rows;
  for (const auto& [name, column] : s.columns) reached = std::min(reached, column.size());
  if (reached == rows) return {};
  if (Status st = check_row(m, s, reached, dense); !st) return st;
  error::internal_fault("a column too short for the rows passed the row check");
}

// Steps 1 to 6 but the copies: the results of every row, or the first error.
Result<RowResults> evaluate_all(const Model& m, const Solution& s) {
  if (Status st = check_model_columns(m, s); !st) return std::unexpected(std::move(st.error()));
  const std::size_t rows = s.num_rows();
  RowResults results;
  if (rows > 0) {
    std::vector<double> dense(m.env().read()->next_id(), 0.0);
    if (Status st = find_first_error(m, s, rows, dense); !st) {
      return std::unexpected(std::move(st.error()));
    }
    results.obj_values.resize(rows);
    results.feasible.resize(rows);
    results.constraints.assign(m.constraints.size(), std::vector<bool>(rows));
    results.bounds.assign(s.columns.size(), std::vector<bool>(rows));
    evaluate_rows(m, s, rows, dense.size(), results);
  } else {
    results.constraints.resize(m.constraints.size());
    results.bounds.resize(s.columns.size());
  }
  return results;
}

// `carried` (columns, counts, raw energies, timing and sense of the input) with the results
// of `m` put in.
Solution with_results(const Model& m, Solution carried, RowResults results) {
  carried.obj_values = std::move(results.obj_values);
  carried.feasible = std::move(results.feasible);
  std::size_t k = 0;
  for (const auto& [key, c] : m.constraints) {
    carried.constraints.emplace(key, std::move(results.constraints[k++]));
  }
  std::size_t j = 0;
  for (const auto& [name, column] : carried.columns) {
    carried.variable_bounds.emplace(name, std::move(results.bounds[j++]));
  }
  return carried;
}

}  // namespace

namespace internal {

Result<Solution> evaluate_taking(const Model& model, Solution solution) {
  Result<RowResults> results = evaluate_all(model, solution);
  if (!results) return std::unexpected(std::move(results.error()));
  Solution carried = Solution::with_sense(solution.sense);
  carried.columns = std::move(solution.columns);
  carried.counts = std::move(solution.counts);
  carried.raw_energies = std::move(solution.raw_energies);
  carried.timing = solution.timing;
  return with_results(model, std::move(carried), std::move(*results));
}

}  // namespace internal

Result<Solution> Model::evaluate_solution(const Solution& solution) const {
  Result<RowResults> results = evaluate_all(*this, solution);
  if (!results) return std::unexpected(std::move(results.error()));
  Solution carried = Solution::with_sense(solution.sense);
  carried.columns = solution.columns;
  carried.counts = solution.counts;
  carried.raw_energies = solution.raw_energies;
  carried.timing = solution.timing;
  return with_results(*this, std::move(carried), std::move(*results));
}

}  // namespace zelkmodel::core
