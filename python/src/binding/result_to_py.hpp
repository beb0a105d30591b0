// result_to_py.hpp: the value of a core result as a Python object, or its error raised.
//
//   return result_to_py(pass.name(), py_text);   // a str, or nullptr with the error raised
#pragma once

#include <Python.h>

#include "binding/exceptions.hpp"
#include "zelkmodel/error/result.hpp"

namespace zelkmodel::python {

/// `make(*result)` (a new reference, or nullptr with an exception set); for an error, the
/// exception of `error_to_exception` and nullptr.
template <class T, class Make>
PyObject* result_to_py(const Result<T>& result, Make&& make) {
  if (!result) return error_to_exception(result.error());
  return make(*result);
}

}  // namespace zelkmodel::python
