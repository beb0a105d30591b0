#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <unordered_map>

#include "ops/utils/stored_ids.hpp"
#include "ops/utils/twin_link.hpp"
#include "zelkmodel/core/expression.hpp"
#include "zelkmodel/core/ops/utils.hpp"
#include "zelkmodel/core/solution.hpp"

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
  const double* values = nullptr;
  bool inverted = false;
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
    out.inverted = true;
  }
  const auto column = solution.columns.find(name);
  if (column == solution.columns.end()) {
    out.fails_at = 0;
    return out;
  }
  const std::span<const double> values = column->second.values();
  out.values = values.data();
  out.fails_at = values.size();
  return out;
}

// The expression with its ids replaced by slots, each slot a column (or a twin's column,
// read as 1 - value), so that a block of rows runs term by term over contiguous values.
struct Plan {
  double offset = 0.0;
  std::vector<const double*> values;   // per slot
  std::vector<std::uint8_t> inverted;  // per slot
  std::vector<std::pair<std::uint32_t, double>> linear;
  struct Pair {
    std::uint32_t row;
    std::uint32_t column;
    double bias;
  };
  std::vector<Pair> quadratic;
  std::vector<std::uint32_t> higher_slots;
  std::vector<std::size_t> higher_ends;
  std::vector<double> higher_bias;
};

Plan make_plan(const Expression& e, const Environment& env, std::span<const Source> sources) {
  Plan p;
  p.offset = e.offset();
  std::unordered_map<VarId, std::uint32_t> slots;
  const Variable* first = env.records().data();
  const auto slot = [&](VarId id) {
    const auto [it, fresh] = slots.try_emplace(id, static_cast<std::uint32_t>(p.values.size()));
    if (fresh) {
      const Source& s = sources[static_cast<std::size_t>(env.find(id) - first)];
      p.values.push_back(s.values);
      p.inverted.push_back(s.inverted);
    }
    return it->second;
  };
  for (const OneVarTerm& t : e.linear_part()) p.linear.emplace_back(slot(t.idx), t.bias);
  if (e.quadratic_part()) {
    for (const TwoVarTerm& row : e.quadratic_part()->adj()) {
      for (const OneVarTerm& t : row.neighborhood) {
        p.quadratic.push_back({slot(row.idx), slot(t.idx), t.bias});
      }
    }
  }
  if (e.higher_order_part()) {
    for (const HigherOrder::Entry h : e.higher_order_part()->iter_contrib()) {
      for (const VarId id : h.ids) p.higher_slots.push_back(slot(id));
      p.higher_ends.push_back(p.higher_slots.size());
      p.higher_bias.push_back(h.bias);
    }
  }
  return p;
}

// One block of rows term by term. `Rows` is a compile-time constant for whole blocks, so the
// loops have fixed trip counts and the compiler turns them into vector code even at -O2;
// each row still sees exactly the operations of `evaluate_dense`, in the same order.
template <class Rows>
void run_block(const Plan& p, std::span<const double* const> at, Rows rows, double* acc,
               double* t) {
  const std::size_t n = rows;
  std::fill_n(acc, n, p.offset);
  for (const auto& [s, bias] : p.linear) {
    const double* x = at[s];
    for (std::size_t i = 0; i < n; ++i) acc[i] = acc[i] + bias * x[i];
  }
  // Four terms a pass keep the running sum in a register; it still adds them one by one.
  const std::span<const Plan::Pair> quadratic = p.quadratic;
  std::size_t k = 0;
  for (; k + 4 <= quadratic.size(); k += 4) {
    const Plan::Pair& q0 = quadratic[k];
    const Plan::Pair& q1 = quadratic[k + 1];
    const Plan::Pair& q2 = quadratic[k + 2];
    const Plan::Pair& q3 = quadratic[k + 3];
    const double* x0 = at[q0.row];
    const double* y0 = at[q0.column];
    const double* x1 = at[q1.row];
    const double* y1 = at[q1.column];
    const double* x2 = at[q2.row];
    const double* y2 = at[q2.column];
    const double* x3 = at[q3.row];
    const double* y3 = at[q3.column];
    for (std::size_t i = 0; i < n; ++i) {
      double a = acc[i];
      a = a + (x0[i] * y0[i]) * q0.bias;
      a = a + (x1[i] * y1[i]) * q1.bias;
      a = a + (x2[i] * y2[i]) * q2.bias;
      a = a + (x3[i] * y3[i]) * q3.bias;
      acc[i] = a;
    }
  }
  for (; k < quadratic.size(); ++k) {
    const double* x = at[quadratic[k].row];
    const double* y = at[quadratic[k].column];
    const double bias = quadratic[k].bias;
    for (std::size_t i = 0; i < n; ++i) acc[i] = acc[i] + (x[i] * y[i]) * bias;
  }
  std::size_t from = 0;
  for (std::size_t h = 0; h < p.higher_bias.size(); ++h) {
    std::fill_n(t, n, p.higher_bias[h]);
    for (; from < p.higher_ends[h]; ++from) {
      const double* x = at[p.higher_slots[from]];
      for (std::size_t i = 0; i < n; ++i) t[i] = t[i] * x[i];
    }
    for (std::size_t i = 0; i < n; ++i) acc[i] = acc[i] + t[i];
  }
}

void run_plan(const Plan& p, std::size_t num_rows, double* out) {
  constexpr std::size_t kBlock = 256;
  std::vector<const double*> at(p.values.size());
  std::vector<double> twins(kBlock * static_cast<std::size_t>(std::ranges::count(p.inverted, 1)));
  alignas(64) std::array<double, kBlock> acc;
  alignas(64) std::array<double, kBlock> t;
  for (std::size_t start = 0; start < num_rows; start += kBlock) {
    const std::size_t n = std::min(kBlock, num_rows - start);
    double* twin = twins.data();
    for (std::size_t s = 0; s < at.size(); ++s) {
      const double* v = p.values[s] + start;
      if (p.inverted[s] == 0) {
        at[s] = v;
        continue;
      }
      for (std::size_t i = 0; i < n; ++i) twin[i] = 1.0 - v[i];
      at[s] = twin;
      twin += kBlock;
    }
    if (n == kBlock) {
      run_block(p, at, std::integral_constant<std::size_t, kBlock>(), acc.data(), t.data());
    } else {
      run_block(p, at, n, acc.data(), t.data());
    }
    std::copy_n(acc.begin(), n, out + start);
  }
}

}  // namespace

Result<double> Expression::evaluate_sample_quick(std::span<const double> sample) const {
  if (const std::optional<VarId> top = ops::utils::max_stored_id(*this);
      top && *top >= sample.size()) {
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
  Plan plan;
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
    plan = make_plan(*this, *env, sources);
  }
  std::vector<double> out(num_rows);
  run_plan(plan, num_rows, out.data());
  return out;
}

}  // namespace zelkmodel::core
