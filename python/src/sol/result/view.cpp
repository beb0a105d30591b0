// The class PyResultView: one row of a shared solution, read anew at every access.
#include "sol/result/view.hpp"

#include <optional>
#include <string>
#include <utility>

#include "binding/boxed.hpp"
#include "binding/entry.hpp"
#include "binding/py_ref.hpp"
#include "sol/row_view.hpp"
#include "sol/sample/view.hpp"
#include "zelkmodel/core/result_view.hpp"

namespace zelkmodel::python {
namespace {

using ViewValue = Unboxed<RowRef>;

// `f(const core::ResultView&)` on the view's row under the solution's read lock; `f` copies
// what it needs and builds no Python object.
template <class F>
auto read_row(const RowRef& ref, F&& f) {
  // Named rather than temporary, so the lock lasts until `f` has returned. The `auto` return type
  // drops references, so callers get a value that outlives the lock and build their Python objects
  // only after it is released.
  const auto solution = ref.solution.read();
  return f(core::ResultView(*solution, static_cast<std::size_t>(ref.row)));
}

// Tests for presence, not for zero: an absent value becomes None, while 0.0 stays the float 0.0.
PyObject* optional_float(std::optional<double> v) {
  if (!v) Py_RETURN_NONE;
  return PyFloat_FromDouble(*v);
}

// A new dict of the flags, or None when the solution has no such results.
PyObject* flags_dict(const std::optional<core::RowFlags>& flags) {
  // Absent and empty differ: no results give None, results without a single entry give an empty
  // dict.
  if (!flags) Py_RETURN_NONE;
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return nullptr;
  for (const auto& [name, flag] : *flags) {
    // PyDict_SetItem takes its own references, so `key` drops its one at the end of each turn and
    // Py_True or Py_False can be passed as they are. On failure the partly filled dict is freed by
    // its PyRef.
    PyRef key = PyRef::steal(py_text(name));
    if (!key || PyDict_SetItem(dict.get(), key.get(), flag ? Py_True : Py_False) != 0) {
      return nullptr;
    }
  }
  return dict.release();
}

constexpr auto kSample = property<ViewValue>("sample").returns("PySampleView");
// Takes no lock and reads no value: the sample view gets the same shared cell and row number and
// does its own reading later.
PyObject* view_sample(const RowRef& ref) { return new_sample_view(ref.solution, ref.row); }

constexpr auto kCounts = property<ViewValue>("counts").returns("int");
PyObject* view_counts(const RowRef& ref) {
  // The count leaves the lock as a plain integer; the Python int is made from it afterwards.
  const std::uint64_t count = read_row(ref, [](const core::ResultView& v) { return v.count(); });
  return PyLong_FromUnsignedLongLong(count);
}

constexpr auto kObjValue = property<ViewValue>("obj_value").returns("float | None");
PyObject* view_obj_value(const RowRef& ref) {
  return optional_float(read_row(ref, [](const core::ResultView& v) { return v.obj_value(); }));
}

constexpr auto kRawEnergy = property<ViewValue>("raw_energy").returns("float | None");
PyObject* view_raw_energy(const RowRef& ref) {
  return optional_float(read_row(ref, [](const core::ResultView& v) { return v.raw_energy(); }));
}

constexpr auto kFeasible = property<ViewValue>("feasible").returns("bool | None");
PyObject* view_feasible(const RowRef& ref) {
  // Two questions in one value: `!f` asks whether feasibility is known at all, `*f` is the answer.
  // A row known to be infeasible therefore gives False, not None.
  const std::optional<bool> f =
      read_row(ref, [](const core::ResultView& v) { return v.feasible(); });
  if (!f) Py_RETURN_NONE;
  return PyBool_FromLong(*f);
}

constexpr auto kConstraints = property<ViewValue>("constraints").returns("dict[str, bool] | None");
PyObject* view_constraints(const RowRef& ref) {
  // The temporary returned by read_row lives until flags_dict is done, so binding it to a const
  // reference is fine although the lock is already gone.
  return flags_dict(read_row(ref, [](const core::ResultView& v) { return v.constraints(); }));
}

constexpr auto kVariableBounds =
    property<ViewValue>("variable_bounds").returns("dict[str, bool] | None");
PyObject* view_variable_bounds(const RowRef& ref) {
  return flags_dict(read_row(ref, [](const core::ResultView& v) { return v.variable_bounds(); }));
}

// The all-null entry ends the table; new properties go before it, since Python stops reading
// there.
PyGetSetDef view_getset[] = {
    prop<kSample, view_sample>(),
    prop<kCounts, view_counts>(),
    prop<kObjValue, view_obj_value>(),
    prop<kRawEnergy, view_raw_energy>(),
    prop<kFeasible, view_feasible>(),
    prop<kConstraints, view_constraints>(),
    prop<kVariableBounds, view_variable_bounds>(),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The table of properties is passed by address, so it must have static storage, as must this
// array, which `view_class` points to.
PyType_Slot view_slots[] = {
    slot(Py_tp_dealloc, boxed_dealloc<RowRef>),
    slot(Py_tp_str, slot_entry<ViewValue, row_view_str>),
    {Py_tp_getset, view_getset},
    {0, nullptr},
};

RowViewClass view_class{"builtins.PyResultView", view_slots};

}  // namespace

PyObject* new_result_view(SolutionCell cell, std::uint64_t row) {
  return view_class.make(std::move(cell), row);
}

}  // namespace zelkmodel::python
