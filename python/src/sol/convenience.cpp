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

std::optional<core::ValueSource> source_arg(PyObject* o) {
  const std::optional<std::uint8_t> v = arg_enum(EnumId::ValueSource, "value_toggle", o);
  if (!v) return std::nullopt;
  return static_cast<core::ValueSource>(*v);
}

PyObject* float_result(const Result<double>& r) {
  if (!r) return error_to_exception(r.error());
  return PyFloat_FromDouble(*r);
}

// A statistic with arguments: the receiver is held (shared) before they are converted by
// `convert` (which returns nullopt with the error set), then `compute(solution, args)`
// gives a `Result<double>` under the read lock.
template <const auto& Sig, class Convert, class Compute>
PyObject* statistic(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                    Convert&& convert, Compute&& compute) {
  return catch_outside([&]() -> PyObject* {
    SolutionHold hold(self);
    if (!hold) return SolutionHold::refused();
    PyObject* arg[Sig.names.size()];
    if (!parse_args(Sig.view(), args, nargs, kwnames, arg)) return nullptr;
    const auto converted = convert(arg);
    if (!converted) return nullptr;
    return catch_panic([&] {
      const Result<double> r = compute(*hold->read(), *converted);
      return float_result(r);
    });
  });
}

constexpr auto kExpectation = params<1>("expectation_value", "value_toggle");

PyObject* solution_expectation_value(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                     PyObject* kwnames) {
  return statistic<kExpectation>(
      self, args, nargs, kwnames, [](PyObject** arg) { return source_arg(arg[0]); },
      [](const core::Solution& s, core::ValueSource source) {
        return s.expectation_value(source);
      });
}

struct Weighted {
  double x;
  core::ValueSource source;
};

// A float parameter, then `value_toggle`.
template <const auto& Sig>
std::optional<Weighted> weighted_args(PyObject** arg) {
  const std::optional<double> x = arg_f64(Sig.names[0], arg[0]);
  if (!x) return std::nullopt;
  const std::optional<core::ValueSource> source = source_arg(arg[1]);
  if (!source) return std::nullopt;
  return Weighted{*x, *source};
}

constexpr auto kCvar = params<2>("cvar", "alpha", "value_toggle");

PyObject* solution_cvar(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) {
  return statistic<kCvar>(self, args, nargs, kwnames, weighted_args<kCvar>,
                          [](const core::Solution& s, const Weighted& w) {
                            return s.cvar(w.x, w.source);
                          });
}

constexpr auto kTemperature = params<2>("temperature_weighted", "beta", "value_toggle");

PyObject* solution_temperature_weighted(PyObject* self, PyObject* const* args,
                                        Py_ssize_t nargs, PyObject* kwnames) {
  return statistic<kTemperature>(self, args, nargs, kwnames, weighted_args<kTemperature>,
                                 [](const core::Solution& s, const Weighted& w) {
                                   return s.temperature_weighted(w.x, w.source);
                                 });
}

PyObject* solution_feasibility_ratio(PyObject* self, PyObject*) {
  return with_cell(self, [](const SolutionCell& cell) {
    const Result<double> r = cell.read()->feasibility_ratio();
    return float_result(r);
  });
}

PyObject* solution_highest_constraint_violation(PyObject* self, PyObject*) {
  return with_cell(self, [](const SolutionCell& cell) -> PyObject* {
    const Result<std::string> name = cell.read()->highest_constraint_violations();
    if (!name) return error_to_exception(name.error());
    return py_text(*name);
  });
}

// Views of the best rows, sharing this solution; None when there are none to rank.
PyObject* solution_best(PyObject* self, PyObject*) {
  return with_cell(self, [](const SolutionCell& cell) -> PyObject* {
    std::optional<std::vector<std::size_t>> rows;
    {
      const auto solution = cell.read();
      if (const std::optional<std::vector<core::ResultView>> best = solution->best()) {
        rows.emplace();
        for (const core::ResultView& view : *best) rows->push_back(view.row());
      }
    }
    if (!rows) Py_RETURN_NONE;
    return list_of(*rows, [&](std::size_t row) { return new_result_view(cell, row); });
  });
}

// A new, independent solution: a copy taken under the read lock, aggregated outside it.
PyObject* solution_aggregate(PyObject* self, PyObject*) {
  return with_cell(self, [](const SolutionCell& cell) -> PyObject* {
    core::Solution copy = *cell.read();
    if (const Status aggregated = copy.aggregate(); !aggregated) {
      return error_to_exception(aggregated.error());
    }
    return new_solution(std::move(copy));
  });
}

constexpr int kArgs = METH_FASTCALL | METH_KEYWORDS;

PyMethodDef convenience_methods[] = {
    {"best", as_cfunction(solution_best), METH_NOARGS, "best($self)\n--\n\n"},
    {"expectation_value", as_cfunction(solution_expectation_value), kArgs,
     "expectation_value($self, value_toggle)\n--\n\n"},
    {"feasibility_ratio", as_cfunction(solution_feasibility_ratio), METH_NOARGS,
     "feasibility_ratio($self)\n--\n\n"},
    {"cvar", as_cfunction(solution_cvar), kArgs, "cvar($self, alpha, value_toggle)\n--\n\n"},
    {"temperature_weighted", as_cfunction(solution_temperature_weighted), kArgs,
     "temperature_weighted($self, beta, value_toggle)\n--\n\n"},
    {"highest_constraint_violation", as_cfunction(solution_highest_constraint_violation),
     METH_NOARGS, "highest_constraint_violation($self)\n--\n\n"},
    {"aggregate", as_cfunction(solution_aggregate), METH_NOARGS, "aggregate($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

MethodBlock solution_convenience_block() { return {convenience_methods, nullptr}; }

}  // namespace zelkmodel::python
