#include "translate/model/args.hpp"

#include <string_view>

#include "binding/args.hpp"
#include "binding/hold.hpp"
#include "binding/py_ref.hpp"

namespace zelkmodel::python {
namespace {

const char* dtype_text(numpy::Dtype dtype) {
  switch (dtype) {
    case numpy::Dtype::Float64: return "float64";
    case numpy::Dtype::Int64: return "int64";
    case numpy::Dtype::UInt64: return "uint64";
    case numpy::Dtype::Other: break;
  }
  return "other";
}

}  // namespace

std::optional<PyModelContent> model_copy_arg(const char* param, PyObject* o) {
  if (model_content(o) == nullptr) return wrong_arg(param, o, "PyModel"), std::nullopt;
  const SharedHold<PyModelContent> hold(o);
  if (!hold) return SharedHold<PyModelContent>::refused(), std::nullopt;
  return copy_model(*hold);
}

std::optional<numpy::ArrayRef> typed_array(PyObject* o, numpy::Dtype dtype, std::size_t ndim) {
  std::optional<numpy::ArrayRef> array = numpy::inspect(o);
  if (!array) return std::nullopt;
  if (array->shape.size() != ndim) {
    PyErr_Format(PyExc_TypeError, "expected an array of %zu dimension%s, got %zu", ndim,
                 ndim == 1 ? "" : "s", array->shape.size());
    return std::nullopt;
  }
  if (array->dtype != dtype) {
    PyRef name = PyRef::steal(numpy::dtype_name(o));
    if (!name) return std::nullopt;
    PyErr_Format(PyExc_TypeError, "expected an array of dtype %s, got %S", dtype_text(dtype),
                 name.get());
    return std::nullopt;
  }
  return array;
}

std::optional<numpy::ArrayRef> array_arg(const char* param, PyObject* o, numpy::Dtype dtype,
                                         std::size_t ndim) {
  std::optional<numpy::ArrayRef> array = typed_array(o, dtype, ndim);
  if (!array) rewrap_type_error(param);
  return array;
}

std::optional<std::string> str_item(PyObject* o) {
  if (!PyUnicode_Check(o)) return cast_error(o, "PyString"), std::nullopt;
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(o, &size);
  if (data == nullptr) return std::nullopt;
  return std::string(data, static_cast<std::size_t>(size));
}

bool optional_str_arg(const char* param, PyObject* o, std::optional<std::string>& out) {
  if (o == Py_None) return true;
  const std::optional<std::string_view> s = arg_str(param, o);
  if (!s) return false;
  out.emplace(*s);
  return true;
}

}  // namespace zelkmodel::python
