// numpy_bridge.hpp: NumPy arrays in and out, without NumPy's headers in the rest of the layer.
// NumPy is imported on the first use of an array, not when the module is imported.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zelkmodel::python::numpy {

/// A new one-dimensional array owning a copy of `values`; nullptr with an exception set.
[[nodiscard]] PyObject* new_array(std::span<const double> values);
[[nodiscard]] PyObject* new_array(std::span<const std::uint64_t> values);
[[nodiscard]] PyObject* new_array(std::span<const std::int64_t> values);
/// A new C-contiguous rows x cols float64 array owning a copy of `values` (row-major).
[[nodiscard]] PyObject* new_matrix(std::span<const double> values, std::size_t rows,
                                   std::size_t cols);

/// The element types the layer reads.
enum class Dtype : std::uint8_t { Float64, Int64, UInt64, Other };

/// A read-only view of a NumPy array's data, valid while the array object lives and is not
/// resized (the caller keeps a reference for the whole read).
struct ArrayView {
  Dtype dtype;
  std::vector<std::size_t> shape;
  const void* data;
  std::size_t size;  // number of elements

  template <class T>
  [[nodiscard]] std::span<const T> as() const {
    return {static_cast<const T*>(data), size};
  }
};

/// Whether `o` is a NumPy array (nothing raised; false when NumPy cannot be imported).
[[nodiscard]] bool is_array(PyObject* o);

/// The view of array `o`: C-contiguous and aligned, else TypeError "The given array is not
/// contiguous". nullopt with the exception set; TypeError for an object that is no array.
[[nodiscard]] std::optional<ArrayView> view(PyObject* o);

}  // namespace zelkmodel::python::numpy
