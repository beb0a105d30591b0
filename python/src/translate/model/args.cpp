#include "translate/model/args.hpp"

#include <string_view>

#include "binding/args.hpp"
#include "binding/hold.hpp"
#include "binding/py_ref.hpp"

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

bool optional_str_arg(const char* param, PyObject* o, std::optional<std::string>& out) {
  if (o == Py_None) return true;
  const std::optional<std::string_view> s = arg_str(param, o);
  if (!s) return false;
  out.emplace(*s);
  return true;
}

}  // namespace zelkmodel::python
