// The only translation unit that includes NumPy's C API.
#include "binding/numpy_bridge.hpp"

#define PY_ARRAY_UNIQUE_SYMBOL zelkmodel_numpy_api
#define NPY_NO_DEPRECATED_API NPY_2_0_API_VERSION
#include <numpy/arrayobject.h>

#include <cstring>
#include <iterator>
#include <string>

#include "binding/build_once.hpp"
#include "binding/exceptions.hpp"
#include "zelkmodel/error/bounded_quote.hpp"

namespace zelkmodel::python::numpy {
namespace {

// The table of NumPy's C API, kept by NumPy's module for the life of the process.
BuildOnce<void*> api;

// NumPy's table, imported by NumPy's own helper, which sets its errors itself: the one
// function outside binding/exceptions.cpp that may (the door test allows it by its name).
[[gnu::noinline]] void** import_numpy_api() {
  return PyArray_ImportNumPyAPI() < 0 ? nullptr : PyArray_API;
}

// Imports NumPy's C API once; false with ImportError set when NumPy is missing.
bool ready() {
  return api.get(import_numpy_api, [](void**) {}) != nullptr;  // the same table: nothing to drop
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

// The element type in native byte order, by equivalence: the C type behind NPY_INT64 differs
// by platform, and an array of the other 8-byte integer type holds the same values.
Dtype equivalent_dtype(PyArrayObject* a) {
  const PyArray_Descr* d = PyArray_DESCR(a);
  if (!PyArray_ISNBO(d->byteorder)) return Dtype::Other;
  if (PyArray_EquivTypenums(d->type_num, NPY_FLOAT64)) return Dtype::Float64;
  if (PyArray_EquivTypenums(d->type_num, NPY_INT64)) return Dtype::Int64;
  if (PyArray_EquivTypenums(d->type_num, NPY_UINT64)) return Dtype::UInt64;
  return Dtype::Other;
}

Layout layout_of(PyArrayObject* a) {
  if (PyArray_IS_C_CONTIGUOUS(a)) return Layout::C;
  if (PyArray_IS_F_CONTIGUOUS(a)) return Layout::Fortran;
  return Layout::Strided;
}

}  // namespace

PyObject* new_array(std::span<const double> values) { return new_vector(NPY_FLOAT64, values); }
PyObject* new_array(std::span<const std::uint64_t> values) {
  return new_vector(NPY_UINT64, values);
}
PyObject* new_array(std::span<const std::int64_t> values) { return new_vector(NPY_INT64, values); }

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

std::optional<ArrayRef> inspect(PyObject* o) {
  if (!ready()) return std::nullopt;
  if (!PyArray_Check(o)) {
    raise(PyExc_TypeError, "expected a NumPy array, got " + quoted_type_name(o));
    return std::nullopt;
  }
  auto* a = reinterpret_cast<PyArrayObject*>(o);
  ArrayRef r{equivalent_dtype(a),
             {},
             layout_of(a),
             static_cast<const std::byte*>(PyArray_DATA(a)),
             static_cast<std::size_t>(PyArray_SIZE(a))};
  const int nd = PyArray_NDIM(a);
  for (int i = 0; i < nd; ++i) r.shape.push_back(static_cast<std::size_t>(PyArray_DIM(a, i)));
  return r;
}

namespace {

// "one dimension", "two dimensions", ..., as an error names them.
std::string dimensions_text(int ndim) {
  static constexpr const char* kWords[] = {"no dimensions", "one dimension", "two dimensions",
                                           "three dimensions"};
  if (ndim >= 0 && ndim < std::ssize(kWords)) return kWords[ndim];
  return std::to_string(ndim) + " dimensions";
}

const char* dtype_text(Dtype dtype) {
  switch (dtype) {
    case Dtype::Float64:
      return "float64";
    case Dtype::Int64:
      return "int64";
    case Dtype::UInt64:
      return "uint64";
    case Dtype::Other:
      break;
  }
  return "other";
}

}  // namespace

bool check_array(PyObject* o, Dtype dtype, int ndim) {
  if (!ready()) return false;
  const std::string expected = "expected a NumPy array of " + std::string(dtype_text(dtype)) +
                               " with " + dimensions_text(ndim);
  if (!PyArray_Check(o)) {
    raise(PyExc_TypeError, expected + ", got " + quoted_type_name(o));
    return false;
  }
  auto* a = reinterpret_cast<PyArrayObject*>(o);
  if (PyArray_NDIM(a) != ndim) {
    raise(PyExc_TypeError, expected + ", got one with " + dimensions_text(PyArray_NDIM(a)));
    return false;
  }
  if (equivalent_dtype(a) != dtype) {
    // A structured dtype shows its field names, which are the caller's.
    const std::optional<std::string> got = str_text(reinterpret_cast<PyObject*>(PyArray_DESCR(a)));
    if (got) raise(PyExc_TypeError, expected + ", got one of " + error::quote(*got));
    return false;
  }
  return true;
}

std::optional<std::vector<double>> copy_f64(PyObject* o) {
  auto* a = reinterpret_cast<PyArrayObject*>(o);
  if ((!PyArray_IS_C_CONTIGUOUS(a) && !PyArray_IS_F_CONTIGUOUS(a)) || PyArray_DATA(a) == nullptr) {
    raise(PyExc_TypeError, "The given array is not contiguous");
    return std::nullopt;
  }
  // memcpy: the data need not be aligned.
  std::vector<double> out(static_cast<std::size_t>(PyArray_SIZE(a)));
  if (!out.empty()) std::memcpy(out.data(), PyArray_DATA(a), out.size() * sizeof(double));
  return out;
}

MatrixRef matrix_ref(PyObject* o) {
  auto* a = reinterpret_cast<PyArrayObject*>(o);
  return {reinterpret_cast<const std::byte*>(PyArray_BYTES(a)),
          static_cast<std::size_t>(PyArray_DIM(a, 0)), static_cast<std::size_t>(PyArray_DIM(a, 1)),
          static_cast<std::ptrdiff_t>(PyArray_STRIDE(a, 0)),
          static_cast<std::ptrdiff_t>(PyArray_STRIDE(a, 1))};
}

std::optional<bool> bool_scalar(PyObject* o) {
  // Only NumPy's own scalar types carry the array interface; other objects never need NumPy.
  if (!PyObject_HasAttrString(reinterpret_cast<PyObject*>(Py_TYPE(o)), "__array_interface__")) {
    PyErr_Clear();
    return std::nullopt;
  }
  if (!ready()) {
    PyErr_Clear();
    return std::nullopt;
  }
  if (!PyObject_TypeCheck(o, &PyBoolArrType_Type)) return std::nullopt;
  const int truth = PyObject_IsTrue(o);  // cannot fail for a NumPy bool
  if (truth < 0) {
    PyErr_Clear();
    return std::nullopt;
  }
  return truth != 0;
}

}  // namespace zelkmodel::python::numpy
