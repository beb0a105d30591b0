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
constexpr auto kCounts =
    property<SolutionHold>("counts").returns("numpy.typing.NDArray[numpy.uint64]");
PyObject* solution_counts(const SolutionCell& cell) {
  const std::vector<std::uint64_t> counts = cell.read()->counts();
  return numpy::new_array(std::span<const std::uint64_t>(counts));
}

constexpr auto kObjValues =
    property<SolutionHold, SolutionHoldX>("obj_values", arg<OptionalValuesArg>("values"))
        .returns("numpy.typing.NDArray[numpy.float64] | None");
PyObject* solution_obj_values(const SolutionCell& cell) {
  const std::optional<std::vector<double>> values = cell.read()->obj_values();
  return optional_array(values);
}

constexpr auto kRawEnergies =
    property<SolutionHold, SolutionHoldX>("raw_energies", arg<OptionalValuesArg>("values"))
        .returns("numpy.typing.NDArray[numpy.float64] | None");
PyObject* solution_raw_energies(const SolutionCell& cell) {
  const std::optional<std::vector<double>> values = cell.read()->raw_energies();
  return optional_array(values);
}

// Iterators share the cell and take no lock.
constexpr auto kSamples = property<SolutionHold>("samples").returns("PySamplesIterator");
PyObject* solution_samples(const SolutionCell& cell) { return new_samples_iterator(cell); }

constexpr auto kResults = property<SolutionHold>("results").returns("PyResultIterator");
PyObject* solution_results(const SolutionCell& cell) { return new_result_iterator(cell); }

constexpr auto kRuntime = property<SolutionHold, SolutionHoldX>("runtime", arg<TimingArg>("timing"))
                              .returns("PyTiming | None");
PyObject* solution_runtime(const SolutionCell& cell) {
  const std::optional<core::Timing> timing = cell.read()->timing();
  if (!timing) Py_RETURN_NONE;
  return new_timing(*timing);
}

constexpr auto kSense = property<SolutionHold>("sense").returns("PySense");
PyObject* solution_sense(const SolutionCell& cell) {
  const core::Sense sense = cell.read()->sense();
  return new_enum(EnumId::Sense, static_cast<std::uint8_t>(sense));
}

constexpr auto kVariableNames = property<SolutionHold>("variable_names").returns("list[str]");
PyObject* solution_variable_names(const SolutionCell& cell) {
  const std::vector<std::string> names = cell.read()->variable_names();
  return list_of(names, [](const std::string& name) { return py_text(name); });
}

// The row of the first best sample (see `Solution::best`), or None when there is none.
constexpr auto kBestSampleIdx = property<SolutionHold>("best_sample_idx").returns("int | None");
PyObject* solution_best_sample_idx(const SolutionCell& cell) {
  std::optional<std::size_t> row;
  {
    const auto solution = cell.read();
    const std::optional<std::vector<core::ResultView>> best = solution->best();
    if (best && !best->empty()) row = best->front().row();
  }
  if (!row) Py_RETURN_NONE;
  return PyLong_FromSize_t(*row);
}

PyGetSetDef access_getset[] = {
    prop<kSamples, solution_samples>(),
    prop<kCounts, solution_counts>(),
    prop<kObjValues, solution_obj_values, store_obj_values>(),
    prop<kRawEnergies, solution_raw_energies, store_raw_energies>(),
    prop<kResults, solution_results>(),
    prop<kRuntime, solution_runtime, store_runtime>(),
    prop<kSense, solution_sense>(),
    prop<kVariableNames, solution_variable_names>(),
    prop<kBestSampleIdx, solution_best_sample_idx>(),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

MethodBlock solution_access_block() { return {nullptr, access_getset}; }

}  // namespace zelkmodel::python
