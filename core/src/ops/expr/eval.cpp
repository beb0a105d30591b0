#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <unordered_map>

#include "ops/expr/rows_eval.hpp"
#include "ops/utils/twin_link.hpp"
#include "zelkmodel/core/expression.hpp"
#include "zelkmodel/core/ops/utils.hpp"
#include "zelkmodel/core/solution.hpp"
#include "zelkmodel/core/stored_ids.hpp"

namespace zelkmodel::core {
namespace {

// The one order of operations every evaluation follows. Precondition: every stored id lies
// within `s`.
double evaluate_dense(const Expression& e, const double* s) {
  double v = e.offset();
  for (const OneVarTerm& t : e.linear_part()) v = v + t.bias * s[t.idx];
  if (e.quadratic_part()) {
    for (const TwoVarTerm& row : e.quadratic_part()->adj()) {
      const double r = s[row.idx];
      for (const OneVarTerm& t : row.neighborhood) v = v + (r * s[t.idx]) * t.bias;
    }
  }
  if (e.higher_order_part()) {
    for (const HigherOrder::Entry h : e.higher_order_part()->iter_contrib()) {
      double t = h.bias;
      for (const VarId id : h.ids) t = t * s[id];
      v = v + t;
    }
  }
  return v;
}

// Where each variable of an environment takes its values from in a solution, and the first
// row at which reading it by name would fail.
struct Source {
  internal::VarColumn column;
  std::size_t fails_at = SIZE_MAX;
};

// The error reading `v` by name gives at `row`; `fails_at` said it fails there.
ZelkModelError source_error(const Environment& env, const Variable& v, const Solution& solution,
                            std::size_t row) {
  std::string_view name = v.name.view();
  if (v.vtype == Vtype::InvertedBinary) {
    const Result<const Variable*> binary = ops::utils::linked_variable(env, v);
    if (!binary) return binary.error();
    name = (*binary)->name.view();
  }
  return SampleView(solution, row).try_index(name).error();
}

Source source_of(const Environment& env, const Variable& v, const Solution& solution) {
  Source out;
  std::string_view name = v.name.view();
  if (v.vtype == Vtype::InvertedBinary) {
    const Result<const Variable*> binary = ops::utils::linked_variable(env, v);
    if (!binary) {
      out.fails_at = 0;
      return out;
    }
    name = (*binary)->name.view();
    out.column.inverted = true;
  }
  const auto column = solution.columns().find(name);
  if (column == solution.columns().end()) {
    out.fails_at = 0;
    return out;
  }
  out.column.column = &column->second;
  out.fails_at = column->second.size();
  return out;
}

}  // namespace

Result<double> Expression::evaluate_sample_quick(std::span<const double> sample) const {
  if (const std::optional<VarId> top = max_stored_id(*this); top && *top >= sample.size()) {
    return fail(ErrorKind::SampleIncorrectLength,
                "the sample holds " + std::to_string(sample.size()) +
                    " values, the expression uses variable id " + std::to_string(*top));
  }
  return evaluate_dense(*this, sample.data());
}

Result<double> Expression::evaluate_sample(const TryIndex& sample) const {
  std::vector<double> dense;
  {
    const ArcEnv::ReadGuard env = env_.read();
    dense.assign(env->size(), 0.0);
    if (Status ok = ops::utils::fill_dense_sample(*env, sample, dense); !ok) {
      return std::unexpected(std::move(ok.error()));
    }
    // Every stored id is a variable, so the sample reaches it.
    if (Status ok = ops::utils::check_stored_ids(*env, *this); !ok) {
      return std::unexpected(std::move(ok.error()));
    }
  }
  return evaluate_dense(*this, dense.data());
}

// Reading row by row by name fails at the first row where some variable's column is missing
// or too short, for the first such variable in environment order; before that row the
// evaluation of row 0 may refuse a removed variable. The same error is picked here without
// the rows, from where each column ends.
Result<std::vector<double>> Expression::evaluate_samples(const RowRange<SampleView>& rows) const {
  const std::size_t num_rows = rows.size();
  if (num_rows == 0) return std::vector<double>();
  const Solution& solution = (*rows.begin()).solution();
  std::optional<internal::RowsEvaluator> evaluator;
  {
    const ArcEnv::ReadGuard env = env_.read();
    const std::span<const Variable> records = env->records();
    std::vector<Source> sources;
    sources.reserve(records.size());
    std::size_t first_fail = SIZE_MAX;
    std::size_t failing = 0;
    for (const Variable& v : records) {
      sources.push_back(source_of(*env, v, solution));
      if (sources.back().fails_at < first_fail) {
        first_fail = sources.back().fails_at;
        failing = sources.size() - 1;
      }
    }
    if (first_fail == 0) {
      return std::unexpected(source_error(*env, records[failing], solution, 0));
    }
    if (Status ok = ops::utils::check_stored_ids(*env, *this); !ok) {
      return std::unexpected(std::move(ok.error()));
    }
    if (first_fail < num_rows) {
      return std::unexpected(source_error(*env, records[failing], solution, first_fail));
    }
    const Variable* first = env->records().data();
    const Expression* self = this;
    evaluator.emplace(std::span<const Expression* const>(&self, 1), [&](VarId id) {
      return sources[static_cast<std::size_t>(env->find(id) - first)].column;
    });
  }
  std::vector<double> out(num_rows);
  const bool done =
      evaluator->run(num_rows, [&out](std::size_t, std::size_t start, std::span<const double> v) {
        std::ranges::copy(v, out.begin() + static_cast<std::ptrdiff_t>(start));
      });
  if (!done) return interrupted();
  return out;
}

}  // namespace zelkmodel::core
