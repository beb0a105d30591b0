// row_view.hpp: the class shape shared by PySampleView and PyResultView, a `Boxed<RowRef>`
// that nothing changes after creation and that reads its row anew at every access.
#pragma once

#include <Python.h>

#include <cstdint>

#include "binding/boxed.hpp"
#include "binding/type_cell.hpp"
#include "sol/solution.hpp"

namespace zelkmodel::python {

/// One row-view class, built once on first use from the rows of `slots` (which end with the
/// sentinel): not instantiable from Python, no GC (a row holds no Python reference).
class RowViewClass {
 public:
  /// `name` is the qualified name Python shows ("builtins.PySampleView").
  RowViewClass(const char* name, PyType_Slot* slots);
  RowViewClass(const RowViewClass&) = delete;
  RowViewClass& operator=(const RowViewClass&) = delete;

  /// The class (borrowed), or nullptr with an exception set.
  [[nodiscard]] PyTypeObject* type() { return cell_.get(); }
  /// A new view of `row` of the solution in `cell` (shared, not copied), or nullptr with an
  /// exception set.
  [[nodiscard]] PyObject* make(SolutionCell cell, std::uint64_t row);
  /// The row of a view of this class, or nullptr when `o` is none (nothing raised).
  [[nodiscard]] const RowRef* ref(PyObject* o);

 private:
  PyType_Spec spec_;
  TypeCell cell_;
};

/// The tp_str of a row view: the row's text (`row_text`).
[[nodiscard]] PyObject* row_view_str(const RowRef& row);

}  // namespace zelkmodel::python
