// The only translation unit that includes NumPy's C API.
#include "binding/numpy_bridge.hpp"

#define PY_ARRAY_UNIQUE_SYMBOL zelkmodel_numpy_api
#define NPY_NO_DEPRECATED_API NPY_2_0_API_VERSION
#include <numpy/arrayobject.h>

#include <cstring>

namespace zelkmodel::python::numpy {
namespace {

// Imports NumPy's C API once; false with ImportError set when NumPy is missing.
bool ready() {
  static bool imported = false;
  if (imported) return true;
  if (PyArray_ImportNumPyAPI() < 0) return false;
  imported = true;
  return true;
}

template <class T>
PyObject* new_owned(int type, std::span<const T> values, int nd, npy_intp* dims) {
  if (!ready()) return nullptr;
  PyObject* array = PyArray_SimpleNew(nd, dims, type);
  if (array == nullptr) return nullptr;
  if (!values.empty()) {
    std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array)), values.data(),
                values.size_bytes());
  }
  return array;
}

template <class T>
PyObject* new_vector(int type, std::span<const T> values) {
  npy_intp dims[1] = {static_cast<npy_intp>(values.size())};
  return new_owned(type, values, 1, dims);
}

Dtype dtype_of(PyArrayObject* a) {
  const PyArray_Descr* d = PyArray_DESCR(a);
  if (!PyArray_ISNBO(d->byteorder)) return Dtype::Other;
  switch (d->type_num) {
    case NPY_FLOAT64: return Dtype::Float64;
    case NPY_INT64: return Dtype::Int64;
    case NPY_UINT64: return Dtype::UInt64;
    default: return Dtype::Other;
  }
}

}  // namespace

PyObject* new_array(std::span<const double> values) { return new_vector(NPY_FLOAT64, values); }
PyObject* new_array(std::span<const std::uint64_t> values) {
  return new_vector(NPY_UINT64, values);
}
PyObject* new_array(std::span<const std::int64_t> values) {
  return new_vector(NPY_INT64, values);
}

PyObject* new_matrix(std::span<const double> values, std::size_t rows, std::size_t cols) {
  npy_intp dims[2] = {static_cast<npy_intp>(rows), static_cast<npy_intp>(cols)};
  return new_owned(NPY_FLOAT64, values.first(rows * cols), 2, dims);
}

bool is_array(PyObject* o) {
  // An object of a type named like NumPy's array needs NumPy loaded; avoid importing it for
  // every other object.
  if (!PyObject_HasAttrString(reinterpret_cast<PyObject*>(Py_TYPE(o)), "__array_interface__")) {
    PyErr_Clear();
    return false;
  }
  if (!ready()) {
    PyErr_Clear();
    return false;
  }
  return PyArray_Check(o);
}

std::optional<ArrayView> view(PyObject* o) {
  if (!ready()) return std::nullopt;
  if (!PyArray_Check(o)) {
    PyErr_Format(PyExc_TypeError, "'%.200s' object cannot be converted to 'PyArray'",
                 Py_TYPE(o)->tp_name);
    return std::nullopt;
  }
  auto* a = reinterpret_cast<PyArrayObject*>(o);
  if (!PyArray_IS_C_CONTIGUOUS(a) || !PyArray_ISALIGNED(a)) {
    PyErr_SetString(PyExc_TypeError, "The given array is not contiguous");
    return std::nullopt;
  }
  ArrayView v{dtype_of(a), {}, PyArray_DATA(a), static_cast<std::size_t>(PyArray_SIZE(a))};
  const int nd = PyArray_NDIM(a);
  for (int i = 0; i < nd; ++i) v.shape.push_back(static_cast<std::size_t>(PyArray_DIM(a, i)));
  return v;
}

}  // namespace zelkmodel::python::numpy
