// The class PyLogElement: read-only properties over a copy of one log entry.
#include "transform/log.hpp"

#include <string>

#include "binding/containers.hpp"
#include "binding/entry.hpp"
#include "binding/hold.hpp"
#include "binding/type_cell.hpp"
#include "timer/timing.hpp"
#include "transform/interfaces/action_type.hpp"

namespace zelkmodel::python {
namespace {

using transform::LogElement;
using Hold = SharedHold<LogElement>;

template <class F>
PyObject* with_element(PyObject* self, F&& f) {
  return guarded([&]() -> PyObject* {
    const Hold hold(self);
    if (!hold) return Hold::refused();
    return f(*hold);
  });
}

PyObject* log_pass_name(PyObject* self, void*) {
  return with_element(self, [](const LogElement& e) {
    return PyUnicode_FromStringAndSize(e.pass_name.data(),
                                       static_cast<Py_ssize_t>(e.pass_name.size()));
  });
}

PyObject* log_timing(PyObject* self, void*) {
  return with_element(self, [](const LogElement& e) { return new_timing(e.timing); });
}

PyObject* log_kind(PyObject* self, void*) {
  return with_element(self, [](const LogElement& e) { return new_action_type(e.kind); });
}

PyObject* log_components(PyObject* self, void*) {
  return with_element(self, [](const LogElement& e) -> PyObject* {
    if (!e.components) Py_RETURN_NONE;
    return list_of(*e.components, new_log_element);
  });
}

PyGetSetDef log_getset[] = {
    {"pass_name", log_pass_name, nullptr, nullptr, nullptr},
    {"timing", log_timing, nullptr, nullptr, nullptr},
    {"kind", log_kind, nullptr, nullptr, nullptr},
    {"components", log_components, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot log_slots[] = {
    slot(Py_tp_dealloc, held_dealloc<LogElement>),
    {Py_tp_getset, log_getset},
    {0, nullptr},
};

PyType_Spec log_spec = {
    .name = "builtins.PyLogElement",
    .basicsize = sizeof(Held<LogElement>),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    .slots = log_slots,
};

TypeCell log_cell{&log_spec};

}  // namespace

PyTypeObject* log_element_type() { return log_cell.get(); }

PyObject* new_log_element(const LogElement& element) {
  return new_held<LogElement>(log_element_type(), element);
}

}  // namespace zelkmodel::python
