#include "translate/model/args.hpp"

#include "binding/args.hpp"

namespace zelkmodel::python {
std::optional<numpy::ArrayRef> typed_array(PyObject* o, numpy::Dtype dtype, std::size_t ndim) {
  if (!numpy::check_array(o, dtype, static_cast<int>(ndim))) return std::nullopt;
  return numpy::inspect(o);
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

}  // namespace zelkmodel::python
