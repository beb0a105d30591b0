// The setters of PySolution: objective values, raw energies and run time.
#include <optional>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/numpy_bridge.hpp"
#include "sol/solution.hpp"
#include "timer/timing.hpp"

namespace zelkmodel::python {

// Two layers of optional: an outer nullopt means failure, an inner one means None was passed and
// no values are to be stored. An empty array is neither; it gives an empty vector.
std::optional<OptionalValues> optional_values_arg(const char* param, PyObject* value) {
  if (value == Py_None) return OptionalValues{};
  // Type and dimension are checked before copy_f64 reads the array.
  if (!numpy::check_array(value, numpy::Dtype::Float64, 1)) {
    return rewrap_type_error(param), std::nullopt;
  }
  std::optional<std::vector<double>> values = numpy::copy_f64(value);
  if (!values) return std::nullopt;
  return OptionalValues{std::move(values)};
}

void store_obj_values(const SolutionCell& cell, OptionalValues values) {
  // The write lock is held for this statement only; the values were converted beforehand.
  cell.write()->set_obj_values(std::move(values));
}

void store_raw_energies(const SolutionCell& cell, OptionalValues values) {
  cell.write()->set_raw_energies(std::move(values));
}

void store_runtime(const SolutionCell& cell, core::Timing timing) {
  cell.write()->set_timing(timing);
}

}  // namespace zelkmodel::python
