/*
 * Compares the recorded thread with the calling one and raises on a mismatch; a release has no
 * caller to raise to, so its error goes to the unraisable hook.
 */
#include "transform/unsendable.hpp"

#include <string>

#include "binding/exceptions.hpp"

namespace zelkmodel::python {

bool check_thread(const ThreadOwner& owner, const char* path) {
  if (owner.is_current()) return true;
  raise(PyExc_RuntimeError, std::string(path) + " is unsendable, but sent to another thread");
  return false;
}

void report_foreign_drop(const char* path) {
  report_unraisable(PyExc_RuntimeError,
                    std::string(path) + " is unsendable, but is being dropped on another thread");
}

}  // namespace zelkmodel::python
