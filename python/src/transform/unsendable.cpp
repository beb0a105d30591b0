#include "transform/unsendable.hpp"

namespace zelkmodel::python {

bool check_thread(const ThreadOwner& owner, const char* path) {
  if (owner.is_current()) return true;
  PyErr_Format(PyExc_RuntimeError, "%s is unsendable, but sent to another thread", path);
  return false;
}

void report_foreign_drop(const char* path) {
  PyObject* pending = PyErr_GetRaisedException();
  PyErr_Format(PyExc_RuntimeError, "%s is unsendable, but is being dropped on another thread",
               path);
  PyErr_WriteUnraisable(nullptr);
  PyErr_SetRaisedException(pending);
}

}  // namespace zelkmodel::python
