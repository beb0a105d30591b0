// The class PyTimer: a stopwatch started by `start()`, read by `stop()` as often as wanted.
#include "timer/timer.hpp"

#include "binding/boxed.hpp"
#include "binding/entry.hpp"
#include "binding/type_cell.hpp"
#include "timer/timing.hpp"
#include "zelkmodel/core/timer.hpp"

namespace zelkmodel::python {
namespace {

// A timer never changes after it started, so it needs no hold.
PyObject* timer_start(PyObject*, PyObject*) {
  return guarded([] { return box<core::Timer>(timer_type(), core::Timer::start()); });
}

PyObject* timer_stop(PyObject* self, PyObject*) {
  return guarded([&] { return new_timing(unbox<core::Timer>(self).stop()); });
}

PyMethodDef timer_methods[] = {
    {"start", as_cfunction(timer_start), METH_NOARGS | METH_STATIC,
     "start()\n--\n\nCreate a timer that starts counting immediately.\n\nReturns\n-------\n"
     "Timer\n    The timer."},
    {"stop", as_cfunction(timer_stop), METH_NOARGS,
     "stop($self)\n--\n\nStop the timer, and get the resulting `Timing` object.\n\n"
     "Returns\n-------\nTiming\n    The timing object that holds the start and end time."},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot timer_slots[] = {
    slot(Py_tp_dealloc, boxed_dealloc<core::Timer>),
    {Py_tp_methods, timer_methods},
    {0, nullptr},
};

PyType_Spec timer_spec = {
    .name = "builtins.PyTimer",
    .basicsize = sizeof(Boxed<core::Timer>),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    .slots = timer_slots,
};

TypeCell timer_cell{&timer_spec};

}  // namespace

PyTypeObject* timer_type() { return timer_cell.get(); }

}  // namespace zelkmodel::python
