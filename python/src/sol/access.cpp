// The properties of PySolution: per-row lists as new NumPy arrays, rows as live iterators,
// the run time, the sense and the column names.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "binding/containers.hpp"
#include "binding/numpy_bridge.hpp"
#include "sol/result/view.hpp"
#include "sol/sample/view.hpp"
#include "sol/solution.hpp"
#include "timer/timing.hpp"
#include "types/enums.hpp"

namespace zelkmodel::python {
namespace {

// A copy of an optional list as a new float64 array, or None.
PyObject* optional_array(const std::optional<std::vector<double>>& values) {
  if (!values) Py_RETURN_NONE;
  return numpy::new_array(std::span<const double>(*values));
}

// The lists are copied under the read lock and the arrays made after its release.
PyObject* solution_counts(PyObject* self, void*) {
  return with_cell(self, [](const SolutionCell& cell) {
    const std::vector<std::uint64_t> counts = cell.read()->counts();
    return numpy::new_array(std::span<const std::uint64_t>(counts));
  });
}

PyObject* solution_obj_values(PyObject* self, void*) {
  return with_cell(self, [](const SolutionCell& cell) {
    const std::optional<std::vector<double>> values = cell.read()->obj_values();
    return optional_array(values);
  });
}

PyObject* solution_raw_energies(PyObject* self, void*) {
  return with_cell(self, [](const SolutionCell& cell) {
    const std::optional<std::vector<double>> values = cell.read()->raw_energies();
    return optional_array(values);
  });
}

// Iterators share the cell and take no lock.
PyObject* solution_samples(PyObject* self, void*) {
  return with_cell(self, [](const SolutionCell& cell) { return new_samples_iterator(cell); });
}

PyObject* solution_results(PyObject* self, void*) {
  return with_cell(self, [](const SolutionCell& cell) { return new_result_iterator(cell); });
}

PyObject* solution_runtime(PyObject* self, void*) {
  return with_cell(self, [](const SolutionCell& cell) -> PyObject* {
    const std::optional<core::Timing> timing = cell.read()->timing();
    if (!timing) Py_RETURN_NONE;
    return new_timing(*timing);
  });
}

PyObject* solution_sense(PyObject* self, void*) {
  return with_cell(self, [](const SolutionCell& cell) {
    const core::Sense sense = cell.read()->sense();
    return new_enum(EnumId::Sense, static_cast<std::uint8_t>(sense));
  });
}

PyObject* solution_variable_names(PyObject* self, void*) {
  return with_cell(self, [](const SolutionCell& cell) {
    const std::vector<std::string> names = cell.read()->variable_names();
    return list_of(names, [](const std::string& name) { return py_text(name); });
  });
}

// The row of the first best sample (see `Solution::best`), or None when there is none.
PyObject* solution_best_sample_idx(PyObject* self, void*) {
  return with_cell(self, [](const SolutionCell& cell) -> PyObject* {
    std::optional<std::size_t> row;
    {
      const auto solution = cell.read();
      const std::optional<std::vector<core::ResultView>> best = solution->best();
      if (best && !best->empty()) row = best->front().row();
    }
    if (!row) Py_RETURN_NONE;
    return PyLong_FromSize_t(*row);
  });
}

PyGetSetDef access_getset[] = {
    {"samples", solution_samples, nullptr, nullptr, nullptr},
    {"counts", solution_counts, nullptr, nullptr, nullptr},
    {"obj_values", solution_obj_values, solution_set_obj_values, nullptr, nullptr},
    {"raw_energies", solution_raw_energies, solution_set_raw_energies, nullptr, nullptr},
    {"results", solution_results, nullptr, nullptr, nullptr},
    {"runtime", solution_runtime, solution_set_runtime, nullptr, nullptr},
    {"sense", solution_sense, nullptr, nullptr, nullptr},
    {"variable_names", solution_variable_names, nullptr, nullptr, nullptr},
    {"best_sample_idx", solution_best_sample_idx, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

MethodBlock solution_access_block() { return {nullptr, access_getset}; }

}  // namespace zelkmodel::python
