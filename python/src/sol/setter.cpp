// The setters of PySolution: objective values, raw energies and run time.
#include <optional>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/numpy_bridge.hpp"
#include "sol/solution.hpp"
#include "timer/timing.hpp"

namespace zelkmodel::python {
namespace {

bool refuse_delete(PyObject* value) {
  if (value != nullptr) return false;
  PyErr_SetString(PyExc_AttributeError, "can't delete attribute");
  return true;
}

using OptionalList = void (core::Solution::*)(std::optional<std::vector<double>>) noexcept;

// None, or a one-dimensional float64 array (checked before the object is held, copied
// after), stored whatever its length.
int set_list(PyObject* self, PyObject* value, OptionalList field) {
  return catch_outside([&]() -> int {
    if (refuse_delete(value)) return -1;
    const bool none = value == Py_None;
    if (!none && !numpy::check_array(value, numpy::Dtype::Float64, 1)) {
      return rewrap_type_error("values"), -1;
    }
    SolutionHoldX hold(self);
    if (!hold) return SolutionHoldX::refused(), -1;
    return catch_panic([&]() -> int {
      std::optional<std::vector<double>> values;
      if (!none) {
        values = numpy::copy_f64(value);
        if (!values) return -1;
      }
      ((*hold->write()).*field)(std::move(values));
      return 0;
    });
  });
}

}  // namespace

int solution_set_obj_values(PyObject* self, PyObject* value, void*) {
  return set_list(self, value, &core::Solution::set_obj_values);
}

int solution_set_raw_energies(PyObject* self, PyObject* value, void*) {
  return set_list(self, value, &core::Solution::set_raw_energies);
}

int solution_set_runtime(PyObject* self, PyObject* value, void*) {
  return catch_outside([&]() -> int {
    if (refuse_delete(value)) return -1;
    const std::optional<core::Timing> timing = timing_arg("timing", value);
    if (!timing) return -1;
    SolutionHoldX hold(self);
    if (!hold) return SolutionHoldX::refused(), -1;
    return catch_panic([&]() -> int {
      hold->write()->set_timing(*timing);
      return 0;
    });
  });
}

}  // namespace zelkmodel::python
