/*
 * Screens a sequence argument and sizes its vector before `sequence_arg` iterates; `str` is tested
 * first because it too passes the interpreter's sequence check.
 */
#include "binding/sequence.hpp"

#include <algorithm>

#include "binding/exceptions.hpp"
#include "binding/kept_exception.hpp"

namespace zelkmodel::python {
namespace {

// Beyond this the vector grows as usual.
constexpr std::size_t kMaxCapacityHint = std::size_t{1} << 16;

}  // namespace

bool check_sequence(PyObject* o) {
  if (PyUnicode_Check(o)) {
    raise(PyExc_TypeError, "a 'str' is not accepted as a sequence of items");
    return false;
  }
  if (PySequence_Check(o) == 0) return cast_error(o, "Sequence");
  return true;
}

std::size_t sequence_capacity_hint(PyObject* o) {
  const Py_ssize_t n = PySequence_Size(o);
  if (n < 0) {
    clear_unless_fatal();
    return 0;
  }
  // A reported length of 1,000,000 gives 65,536; negative lengths returned above, so the cast
  // cannot wrap.
  return std::min(static_cast<std::size_t>(n), kMaxCapacityHint);
}

}  // namespace zelkmodel::python
