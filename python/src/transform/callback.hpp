// callback.hpp: what native code needs when it calls back into Python: the interpreter
// lock and the debug text of a held object (the text of a raised exception is
// `take_exception_text` of binding/exceptions.hpp).
#pragma once

#include <Python.h>

#include <string>

#include "binding/exceptions.hpp"
#include "binding/interpreter_exit.hpp"

namespace zelkmodel::python {

/// Holds the interpreter lock for a scope: a no-op beyond a counter when the thread holds it
/// already, which is the normal case (every run starts from a Python call). Taking the lock
/// may end the thread at exit (interpreter_exit.hpp), hence no `noexcept`; a guard destroyed
/// on a thread so ended releases nothing, having no thread state left to release.
class GilGuard {
 public:
  GilGuard() : state_(PyGILState_Ensure()) {}
  GilGuard(const GilGuard&) = delete;
  GilGuard& operator=(const GilGuard&) = delete;
  ~GilGuard() {
    if (!interpreter_out_of_reach()) PyGILState_Release(state_);
  }

 private:
  PyGILState_STATE state_;
};

/// The debug text of a held Python object: "Py(0x...)" around its address.
[[nodiscard]] std::string debug_object(const PyObject* o);

/// Re-raises a pending TypeError as TypeError "attribute '{attr}' of a pass: {its text}", as
/// `rewrap_type_error_as` does. Always returns false.
bool rewrap_attribute_error(const char* attr);

}  // namespace zelkmodel::python
