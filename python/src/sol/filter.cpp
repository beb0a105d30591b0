// Filtering of PySolution: by a Python predicate over result views, or by feasibility. Both
// return a new, independent solution.
//
// The predicate is Python code and may do anything, writing to the solution it filters
// included. So it never runs under the solution's lock: the rows are copied once, under the
// read lock, and the predicate sees views of that copy, which is also what gets filtered.
// The views it keeps go on showing the rows as they were.
#include <Python.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/exceptions.hpp"
#include "binding/numpy_bridge.hpp"
#include "binding/protocols.hpp"
#include "binding/py_ref.hpp"
#include "sol/result/view.hpp"
#include "sol/solution.hpp"

namespace zelkmodel::python {
namespace {

// A Python bool or a NumPy boolean scalar; nullopt with TypeError for anything else.
std::optional<bool> predicate_result(PyObject* o) {
  if (const std::optional<bool> b = numpy::strict_bool(o)) return b;
  cast_error(o, "PyBool");
  return std::nullopt;
}

// `PySolution::filter_by_callable` over the copy in `snapshot`.
Result<core::Solution> filter_by_callable(const SolutionCell& snapshot, PyObject* f) {
  const std::size_t rows = snapshot.read()->num_rows();
  std::vector<bool> mask;
  mask.reserve(rows);
  for (std::size_t row = 0; row < rows; ++row) {
    const PyRef view = PyRef::steal(new_result_view(snapshot, row));
    if (!view) throw PythonErrorSet{};  // not the predicate's failure: raised as it is
    const PyRef keep = PyRef::steal(call_of(f, {view.get()}));
    // What the predicate raised is the cause of the module's error.
    if (!keep) return std::unexpected(error_of_pending(ErrorKind::Computation));
    const std::optional<bool> flag = predicate_result(keep.get());
    if (!flag) return std::unexpected(error_of_pending(ErrorKind::Computation));
    mask.push_back(*flag);
  }
  return snapshot.read()->filter_by_mask(mask);
}

constexpr auto kFilter =
    method<SolutionHold>("filter",
                         arg<ObjectAs<"Callable[[PyResultView], bool | numpy.bool_]">>("f"))
        .returns("PySolution");
PyObject* solution_filter(const SolutionCell& cell, PyObject* f) {
  if (!PyCallable_Check(f)) {
    raise(PyExc_TypeError, "The parameter 'f' must be a callable");
    return nullptr;
  }
  const SolutionCell snapshot = SolutionCell::make(*cell.read());
  Result<core::Solution> filtered = filter_by_callable(snapshot, f);
  if (!filtered) return error_to_exception(filtered.error());
  return new_solution(std::move(*filtered));
}

constexpr auto kFilterFeasible = method<SolutionHold>("filter_feasible").returns("PySolution");
PyObject* solution_filter_feasible(const SolutionCell& cell) {
  Result<core::Solution> filtered = [&]() -> Result<core::Solution> {
    const auto solution = cell.read();
    if (!solution->feasible()) {
      return fail(ErrorKind::Computation, "no feasible information on solution, evaluate first.");
    }
    return solution->filter_by_mask(*solution->feasible());
  }();
  if (!filtered) return error_to_exception(filtered.error());
  return new_solution(std::move(*filtered));
}

PyMethodDef filter_methods[] = {
    def<kFilter, solution_filter>(),
    def<kFilterFeasible, solution_filter_feasible>(),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

MethodBlock solution_filter_block() { return {filter_methods, nullptr}; }

}  // namespace zelkmodel::python
