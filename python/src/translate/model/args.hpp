// args.hpp: the argument conversions that the translator classes share.
#pragma once

#include <Python.h>

#include <cstddef>
#include <optional>
#include <string>

#include "binding/numpy_bridge.hpp"
#include "model/model.hpp"

namespace zelkmodel::python {

/// A NumPy array of exactly `ndim` dimensions whose dtype is equivalent to `dtype`; nullopt
/// with a TypeError that names no argument (the reason of a union variant).
[[nodiscard]] std::optional<numpy::ArrayRef> typed_array(PyObject* o, numpy::Dtype dtype,
                                                         std::size_t ndim);

/// As `typed_array`, the TypeError raised as "argument '{param}': ...".
[[nodiscard]] std::optional<numpy::ArrayRef> array_arg(const char* param, PyObject* o,
                                                       numpy::Dtype dtype, std::size_t ndim);

/// The converter of an `array_arg` of `dtype` and `ndim`.
template <numpy::Dtype D, std::size_t N>
struct ArrayArg {
  using Value = numpy::ArrayRef;
  static_assert(D != numpy::Dtype::Other);
  static constexpr const char* kAnnotation =
      D == numpy::Dtype::Float64 ? "numpy.typing.NDArray[numpy.float64]"
      : D == numpy::Dtype::Int64 ? "numpy.typing.NDArray[numpy.int64]"
                                 : "numpy.typing.NDArray[numpy.uint64]";
  static std::optional<numpy::ArrayRef> convert(PyObject* o, const char* param) {
    return array_arg(param, o, D, N);
  }
};

}  // namespace zelkmodel::python
