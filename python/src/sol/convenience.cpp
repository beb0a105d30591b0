// Statistics of PySolution and `aggregate`. The figures are the core's; this file converts
// arguments and results. Statistics run under the solution's read lock; `aggregate` works on
// a copy taken under it.
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/containers.hpp"
#include "binding/exceptions.hpp"
#include "sol/result/view.hpp"
#include "sol/solution.hpp"
#include "types/enums.hpp"
#include "zelkmodel/core/value_source.hpp"

namespace zelkmodel::python {
namespace {

// Final step of the four methods that return a float: a core error becomes the raised exception,
// anything else a new Python float.
PyObject* float_result(const Result<double>& r) {
  if (!r) return error_to_exception(r.error());
  return PyFloat_FromDouble(*r);
}

// Shared by `expectation_value`, `cvar` and `temperature_weighted`, so a change here alters the
// parameter of all three.
constexpr auto kValueToggle =
    arg<ValueSourceArg>("value_toggle")
        .about("the values: raw energies (Raw) or objective values (Obj)");
constexpr auto kExpectation =
    method<SolutionHold>("expectation_value", kValueToggle).returns("float");
PyObject* solution_expectation_value(const SolutionCell& cell, core::ValueSource source) {
  // `r` holds its own value and the lock guard is a temporary that ends with this statement, so
  // the Python float or exception is made after the release.
  const Result<double> r = cell.read()->expectation_value(source);
  return float_result(r);
}

using WeightedStatistic =
    Result<double> (core::Solution::*)(double, std::optional<core::ValueSource>) const;

// A statistic over a float parameter, then `value_toggle`.
template <WeightedStatistic Statistic>
PyObject* weighted(const SolutionCell& cell, double x, core::ValueSource source) {
  // `Statistic` is a member pointer fixed at compile time, so one body serves both methods. `x`
  // goes to the core unchecked, and `source` is wrapped in the optional the core signature asks
  // for, so it is never empty here.
  const Result<double> r = ((*cell.read()).*Statistic)(x, source);
  return float_result(r);
}

constexpr auto kCvar =
    method<SolutionHold>("cvar",
                         arg<F64>("alpha").about("the share of rows, in (0, 1], whose smallest "
                                                 "values are averaged"),
                         kValueToggle)
        .returns("float");
// By the weight described below, a row with count 3 and value 2 at beta 0.5 weighs 3 * exp(-1),
// about 1.10; at beta 0 each row weighs just its count.
constexpr auto kTemperature =
    method<SolutionHold>(
        "temperature_weighted",
        arg<F64>("beta").about("the inverse temperature (finite, not negative): a row weighs "
                               "its count times exp(-beta * value)"),
        kValueToggle)
        .returns("float");

constexpr auto kFeasibilityRatio = method<SolutionHold>("feasibility_ratio").returns("float");
PyObject* solution_feasibility_ratio(const SolutionCell& cell) {
  const Result<double> r = cell.read()->feasibility_ratio();
  return float_result(r);
}

constexpr auto kHighestViolation =
    method<SolutionHold>("highest_constraint_violation").returns("str");
PyObject* solution_highest_constraint_violation(const SolutionCell& cell) {
  const Result<std::string> name = cell.read()->highest_constraint_violations();
  if (!name) return error_to_exception(name.error());
  return py_text(*name);
}

// Views of the best rows, sharing this solution; None when there are none to rank.
constexpr auto kBest = method<SolutionHold>("best").returns("list[PyResultView] | None");
PyObject* solution_best(const SolutionCell& cell) {
  // Keeps two outcomes apart: unset means the core gave no ranking and becomes None, while a set
  // but empty list becomes an empty Python list.
  std::optional<std::vector<std::size_t>> rows;
  {
    // The inner block ends the read lock before any Python object is made. Only row numbers leave
    // it, so no core view is used after the release: best views of rows 2 and 5 leave {2, 5}.
    const auto solution = cell.read();
    if (const std::optional<std::vector<core::ResultView>> best = solution->best()) {
      rows.emplace();
      for (const core::ResultView& view : *best) rows->push_back(view.row());
    }
  }
  if (!rows) Py_RETURN_NONE;
  return list_of(*rows, [&](std::size_t row) { return new_result_view(cell, row); });
}

// A new, independent solution: a copy taken under the read lock, aggregated outside it.
constexpr auto kAggregate = method<SolutionHold>("aggregate").returns("PySolution");
PyObject* solution_aggregate(const SolutionCell& cell) {
  // Aggregation changes its object, so it runs on the copy; this solution stays as it was even
  // when aggregation fails.
  core::Solution copy = *cell.read();
  if (const Status aggregated = copy.aggregate(); !aggregated) {
    return error_to_exception(aggregated.error());
  }
  return new_solution(std::move(copy));
}

// The null entry ends the table for CPython and must stay last.
PyMethodDef convenience_methods[] = {
    def<kBest, solution_best>(),
    def<kExpectation, solution_expectation_value>(),
    def<kFeasibilityRatio, solution_feasibility_ratio>(),
    def<kCvar, weighted<&core::Solution::cvar>>(),
    def<kTemperature, weighted<&core::Solution::temperature_weighted>>(),
    def<kHighestViolation, solution_highest_constraint_violation>(),
    def<kAggregate, solution_aggregate>(),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// The second member is null because this block adds methods but no properties.
MethodBlock solution_convenience_block() { return {convenience_methods, nullptr}; }

}  // namespace zelkmodel::python
