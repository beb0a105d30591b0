#include "binding/entry.hpp"

#include "binding/py_ref.hpp"

namespace zelkmodel::python {

PyObject* negate_equality(PyObject* a, PyObject* b) {
  // Not PyObject_RichCompareBool: its identity shortcut would make `x != x` False even
  // where `x == x` is False (NaN bounds).
  PyRef eq = PyRef::steal(PyObject_RichCompare(a, b, Py_EQ));
  if (!eq) return nullptr;
  const int truth = PyObject_IsTrue(eq.get());
  if (truth < 0) return nullptr;
  return PyBool_FromLong(!truth);
}

}  // namespace zelkmodel::python
