/*
 * Checks an array's dtype and dimension count before inspecting it, so that a mismatch ends in a
 * TypeError, which the variant for named parameters then rewraps with the parameter's name.
 */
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

}  // namespace zelkmodel::python
