// numpy_bridge.hpp: NumPy arrays in and out, without NumPy's headers in the rest of the layer.
// NumPy is imported on the first use of an array, not when the module is imported.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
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

/// Whether `o` is a NumPy array (nothing raised; false when NumPy cannot be imported).
[[nodiscard]] bool is_array(PyObject* o);

/// How an array's elements lie in memory: one block in row-major (C) or column-major
/// (Fortran) order, or spread with strides. A one-dimensional block counts as C.
enum class Layout : std::uint8_t { C, Fortran, Strided };

/// An array as it is, without requirements on its layout or alignment. The elements lie at
/// `data` in memory order only for the block layouts; a strided array must not be read
/// through it. Valid while the caller keeps a reference to the array.
struct ArrayRef {
  Dtype dtype;
  std::vector<std::size_t> shape;
  Layout layout;
  const std::byte* data;
  std::size_t size;  // number of elements

  /// Element `i` in memory order of a block array of `T` (which must match `dtype`); the
  /// data may be unaligned.
  template <class T>
  [[nodiscard]] T element(std::size_t i) const {
    T value;
    std::memcpy(&value, data + i * sizeof(T), sizeof(T));
    return value;
  }
};

/// The element type, shape and layout of array `o`; nullopt with TypeError "expected a NumPy
/// array, got {type}" for an object that is no array. Dtypes are recognised by equivalence
/// (any native 8-byte signed integer is Int64).
[[nodiscard]] std::optional<ArrayRef> inspect(PyObject* o);

/// Checks that `o` is an array of `ndim` dimensions whose elements are `dtype` in native byte
/// order, whatever its memory layout. false with TypeError otherwise, naming what is expected
/// and what came: "expected a NumPy array of float64 with two dimensions, got list" (or "got
/// one with one dimension", "got one of int32").
[[nodiscard]] bool check_array(PyObject* o, Dtype dtype, int ndim);

/// The elements of array `o`, which passed `check_array` for Float64, copied in memory order.
/// The array must be contiguous in C or Fortran order and have a data buffer, else nullopt
/// with TypeError "The given array is not contiguous".
[[nodiscard]] std::optional<std::vector<double>> copy_f64(PyObject* o);

/// A two-dimensional array in place: element (r, c) at `data` + r x `row_stride` + c x
/// `col_stride` bytes. Valid while the array is alive and no Python code has run.
struct MatrixRef {
  const std::byte* data;
  std::size_t rows;
  std::size_t cols;
  std::ptrdiff_t row_stride;
  std::ptrdiff_t col_stride;
};

/// Array `o`, which passed `check_array` with two dimensions, as it lies in memory: any
/// strides (negative ones and unaligned data included) are accepted, nothing is copied.
[[nodiscard]] MatrixRef matrix_ref(PyObject* o);

/// The truth value of a NumPy boolean scalar, or nullopt (nothing raised) when `o` is no
/// such scalar.
[[nodiscard]] std::optional<bool> bool_scalar(PyObject* o);

/// A Python bool or a NumPy boolean scalar as its value; nullopt, nothing raised, for any
/// other object (ints included).
[[nodiscard]] inline std::optional<bool> strict_bool(PyObject* o) {
  if (PyBool_Check(o)) return o == Py_True;
  return bool_scalar(o);
}

}  // namespace zelkmodel::python::numpy
