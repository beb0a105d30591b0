// The class PySampleView: the values of one row of a shared solution, read anew at every
// access.
#include "sol/sample/view.hpp"

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "binding/args.hpp"
#include "binding/boxed.hpp"
#include "binding/entry.hpp"
#include "binding/exceptions.hpp"
#include "binding/kept_exception.hpp"
#include "binding/protocols.hpp"
#include "binding/py_ref.hpp"
#include "sol/row_view.hpp"
#include "variable/variable.hpp"

namespace zelkmodel::python {

// The lambda takes its argument by value, so `decltype(v)` is the plain stored type. A double
// becomes a float even when whole (2.0 stays 2.0); the other kinds are widened to long long and
// become an int, so a spin of -1 gives -1.
PyObject* assignment_to_python(const core::Assignment& a) {
  return std::visit(
      [](auto v) -> PyObject* {
        if constexpr (std::is_same_v<decltype(v), double>) {
          return PyFloat_FromDouble(v);
        } else {
          return PyLong_FromLongLong(static_cast<long long>(v));
        }
      },
      a.value());
}

Result<core::Assignment> row_value(const RowRef& row, const core::SampleKey& key) {
  // The guard has a name because the SampleView works on the locked solution. The result is
  // returned by value and remains usable after the lock is released.
  const auto solution = row.solution.read();
  return core::SampleView(*solution, static_cast<std::size_t>(row.row)).try_get(key);
}

std::string row_text(const RowRef& row) {
  // The text is complete before the guard goes, so callers can turn it into a Python string
  // without holding the lock.
  const auto solution = row.solution.read();
  return core::SampleView(*solution, static_cast<std::size_t>(row.row)).text();
}

namespace {

// ---- the index -----------------------------------------------------------------------------

// `PySampleIndex`: a column position, a name or a variable (also one carried in `_v`).
using SampleIndex = std::variant<std::size_t, std::string, core::VarRef>;

// A column position, or nullopt: with nothing pending when `o` is none, else with what the
// caller's own `__index__` raised, which ends the call.
std::optional<std::size_t> position_of(PyObject* o) {
  PyRef index = PyRef::steal(index_of(o));
  // Must come before any clearing: an exception from the caller's own `__index__` has to reach the
  // caller, not be taken for "not a position".
  if (!index && pending_from_caller()) return std::nullopt;
  if (index) {
    // The all-ones value is an error only with an exception pending. Negative numbers fail this
    // conversion, so -1 does not count from the end; it falls through to the other forms.
    const unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
    if (!(v == static_cast<unsigned long long>(-1) && PyErr_Occurred())) {
      return static_cast<std::size_t>(v);
    }
  }
  (void)clear_unless_fatal();  // not a position: the next forms are tried
  return std::nullopt;
}

// Tries position, name, variable and finally `_v`, in that order, so an object that works as an
// index is used as a position even if it also carries a variable.
std::optional<SampleIndex> sample_index(const char* param, PyObject* o) {
  if (const std::optional<std::size_t> pos = position_of(o)) return SampleIndex(*pos);
  // The caller's exception, or Ctrl-C or an exit: the call ends with it.
  if (PyErr_Occurred() || exception_kept()) return std::nullopt;
  if (PyUnicode_Check(o)) {
    const std::optional<std::string_view> name = arg_str(param, o);
    if (!name) return std::nullopt;
    // Copies the text, so the index does not depend on the Python string staying alive.
    return SampleIndex(std::string(*name));
  }
  if (const core::VarRef* var = variable_ref(o)) return SampleIndex(*var);
  // Wrapped: an object that carries its variable in `_v`.
  PyRef inner = PyRef::steal(attribute_of(o, "_v"));
  if (!inner) return std::nullopt;
  // Only one level is unwrapped; a `_v` inside the inner object is not looked at.
  if (const core::VarRef* var = variable_ref(inner.get())) return SampleIndex(*var);
  // The complaint is about the object found in `_v`, not about the wrapper the caller passed.
  return wrong_arg(param, inner.get(), "PyVariable"), std::nullopt;
}

constexpr auto kItem = arg<Conv<sample_index, "PySampleIndex">>("item");

// For a name the key is a string_view into `index`, so `index` must outlive the key. In
// view_subscript the local `index` lasts beyond the row_value call.
core::SampleKey key_of(const SampleIndex& index) {
  if (const std::size_t* pos = std::get_if<std::size_t>(&index)) return *pos;
  if (const std::string* name = std::get_if<std::string>(&index)) return std::string_view(*name);
  return std::get<core::VarRef>(index);
}

// ---- members -------------------------------------------------------------------------------

using ViewValue = Unboxed<RowRef>;

// Depends on the columns alone, so the row number plays no part in len().
Py_ssize_t view_len(const RowRef& row) {
  return static_cast<Py_ssize_t>(row.solution.read()->num_columns());
}

PyObject* view_subscript(const RowRef& row, PyObject* item) {
  const std::optional<SampleIndex> index = slot_arg<kItem>(item);
  if (!index) return nullptr;
  // row_value has released the lock by the time it returns, so both the exception and the Python
  // value are made without it.
  const Result<core::Assignment> value = row_value(row, key_of(*index));
  if (!value) return error_to_exception(value.error());
  return assignment_to_python(*value);
}

// Passes a copy of the row reference, so the iterator does not need this view to stay alive.
PyObject* view_iter(const RowRef& row) { return new_sample_iterator(row); }

constexpr auto kToDict = method<ViewValue>("to_dict").returns("dict[str, int | float]");
PyObject* view_to_dict(const RowRef& row) {
  std::vector<std::string> names;
  std::vector<core::Assignment> values;
  {
    // Names and values are copied under one lock so that both come from the same state of the
    // solution; two separate reads could pair a name with a value from a later state.
    const auto solution = row.solution.read();
    names = solution->variable_names();
    values = core::SampleView(*solution, static_cast<std::size_t>(row.row)).to_vec();
  }
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return nullptr;
  // Index i addresses both copies, which relies on the row giving one value per variable name.
  // Should a name occur twice, the later value replaces the earlier one.
  for (std::size_t i = 0; i < names.size(); ++i) {
    PyRef key = PyRef::steal(py_text(names[i]));
    PyRef value = PyRef::steal(assignment_to_python(values[i]));
    // The dict takes its own references; `key` and `value` release theirs each turn. Any failure
    // gives up the whole dict, never a partial result.
    if (!key || !value || PyDict_SetItem(dict.get(), key.get(), value.get()) != 0) {
      return nullptr;
    }
  }
  return dict.release();
}

PyMethodDef view_methods[] = {
    def<kToDict, view_to_dict>(),
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot view_slots[] = {
    slot(Py_tp_dealloc, boxed_dealloc<RowRef>),
    slot(Py_mp_length, slot_entry<ViewValue, view_len>),
    slot(Py_mp_subscript, slot_entry<ViewValue, view_subscript>),
    slot(Py_tp_iter, slot_entry<ViewValue, view_iter>),
    slot(Py_tp_str, slot_entry<ViewValue, row_view_str>),
    {Py_tp_methods, view_methods},
    {0, nullptr},
};

// Keeps pointing at `view_slots`, so that array must live as long as the program.
RowViewClass view_class{"builtins.PySampleView", view_slots};

}  // namespace

PyObject* new_sample_view(SolutionCell cell, std::uint64_t row) {
  return view_class.make(std::move(cell), row);
}

const RowRef* sample_view_ref(PyObject* o) { return view_class.ref(o); }

}  // namespace zelkmodel::python
