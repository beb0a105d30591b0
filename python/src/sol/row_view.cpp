/*
 * Gives the two row views their common type: the constructor fills a spec from a name and slots,
 * `make` boxes a shared solution with a row number, and `ref` gets that pair back from a Python
 * object of the class.
 */
#include "sol/row_view.hpp"

#include <utility>

#include "binding/py_ref.hpp"
#include "sol/sample/view.hpp"

namespace zelkmodel::python {

// `cell_` receives the address of `spec_`, so `spec_` must stay declared before it and the object
// must not be copied.
RowViewClass::RowViewClass(const char* name, PyType_Slot* slots)
    : spec_{.name = name,
            .basicsize = sizeof(Boxed<RowRef>),
            .itemsize = 0,
            .flags =
                Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
            .slots = slots},
      cell_(&spec_) {}

PyObject* RowViewClass::make(SolutionCell cell, std::uint64_t row) {
  return box<RowRef>(type(), RowRef{std::move(cell), row});
}

const RowRef* RowViewClass::ref(PyObject* o) {
  PyTypeObject* t = type();
  if (t == nullptr) {
    // `ref` promises to raise nothing, so a failure to build the class is reported as "not a
    // view".
    PyErr_Clear();
    return nullptr;
  }
  return unbox_if<RowRef>(o, t);
}

PyObject* row_view_str(const RowRef& row) { return py_text(row_text(row)); }

}  // namespace zelkmodel::python
