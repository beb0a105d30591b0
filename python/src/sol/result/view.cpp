// The class PyResultView: one row of a shared solution, read anew at every access.
#include "sol/result/view.hpp"

#include <optional>
#include <string>
#include <utility>

#include "binding/boxed.hpp"
#include "binding/py_ref.hpp"
#include "sol/sample/view.hpp"
#include "zelkmodel/core/result_view.hpp"

namespace zelkmodel::python {
namespace {

// Runs `f(const core::ResultView&)` on the view's row under the solution's read lock, inside
// the fault guard; `f` copies what it needs and builds no Python object.
template <class F>
auto read_row(PyObject* self, F&& f) {
  const RowRef& ref = unbox<RowRef>(self);
  const auto solution = ref.solution.read();
  return f(core::ResultView(*solution, static_cast<std::size_t>(ref.row)));
}

PyObject* optional_float(std::optional<double> v) {
  if (!v) Py_RETURN_NONE;
  return PyFloat_FromDouble(*v);
}

// A new dict of the flags, or None when the solution has no such results.
PyObject* flags_dict(const std::optional<core::RowFlags>& flags) {
  if (!flags) Py_RETURN_NONE;
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return nullptr;
  for (const auto& [name, flag] : *flags) {
    PyRef key = PyRef::steal(py_text(name));
    if (!key || PyDict_SetItem(dict.get(), key.get(), flag ? Py_True : Py_False) != 0) {
      return nullptr;
    }
  }
  return dict.release();
}

PyObject* view_sample(PyObject* self, void*) {
  return guarded([&] {
    const RowRef& ref = unbox<RowRef>(self);
    return new_sample_view(ref.solution, ref.row);
  });
}

PyObject* view_counts(PyObject* self, void*) {
  return guarded([&] {
    const std::uint64_t count = read_row(self, [](const core::ResultView& v) { return v.count(); });
    return PyLong_FromUnsignedLongLong(count);
  });
}

PyObject* view_obj_value(PyObject* self, void*) {
  return guarded([&] {
    return optional_float(read_row(self, [](const core::ResultView& v) { return v.obj_value(); }));
  });
}

PyObject* view_raw_energy(PyObject* self, void*) {
  return guarded([&] {
    return optional_float(
        read_row(self, [](const core::ResultView& v) { return v.raw_energy(); }));
  });
}

PyObject* view_feasible(PyObject* self, void*) {
  return guarded([&]() -> PyObject* {
    const std::optional<bool> f =
        read_row(self, [](const core::ResultView& v) { return v.feasible(); });
    if (!f) Py_RETURN_NONE;
    return PyBool_FromLong(*f);
  });
}

PyObject* view_constraints(PyObject* self, void*) {
  return guarded([&] {
    return flags_dict(read_row(self, [](const core::ResultView& v) { return v.constraints(); }));
  });
}

PyObject* view_variable_bounds(PyObject* self, void*) {
  return guarded([&] {
    return flags_dict(
        read_row(self, [](const core::ResultView& v) { return v.variable_bounds(); }));
  });
}

PyObject* view_str(PyObject* self) {
  return guarded([&] { return py_text(row_text(unbox<RowRef>(self))); });
}

PyGetSetDef view_getset[] = {
    {"sample", view_sample, nullptr, nullptr, nullptr},
    {"counts", view_counts, nullptr, nullptr, nullptr},
    {"obj_value", view_obj_value, nullptr, nullptr, nullptr},
    {"raw_energy", view_raw_energy, nullptr, nullptr, nullptr},
    {"feasible", view_feasible, nullptr, nullptr, nullptr},
    {"constraints", view_constraints, nullptr, nullptr, nullptr},
    {"variable_bounds", view_variable_bounds, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot view_slots[] = {
    slot(Py_tp_dealloc, boxed_dealloc<RowRef>),
    slot(Py_tp_str, view_str),
    {Py_tp_getset, view_getset},
    {0, nullptr},
};

PyType_Spec view_spec = {
    .name = "builtins.PyResultView",
    .basicsize = sizeof(Boxed<RowRef>),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    .slots = view_slots,
};

TypeCell view_cell{&view_spec};

}  // namespace

PyTypeObject* result_view_type() { return view_cell.get(); }

PyObject* new_result_view(SolutionCell cell, std::uint64_t row) {
  return box<RowRef>(result_view_type(), RowRef{std::move(cell), row});
}

const RowRef* result_view_ref(PyObject* o) {
  PyTypeObject* type = result_view_type();
  if (type == nullptr) {
    PyErr_Clear();
    return nullptr;
  }
  return unbox_if<RowRef>(o, type);
}

}  // namespace zelkmodel::python
