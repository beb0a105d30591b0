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
constexpr auto kStart =
    static_method("start")
        .doc(
            "Create a timer that starts counting immediately.\n\nReturns\n-------\nTimer\n"
            "    The timer.")
        .returns("PyTimer");
PyObject* timer_start() { return box<core::Timer>(timer_type(), core::Timer::start()); }

constexpr auto kStop =
    method<Unboxed<core::Timer>>("stop")
        .doc(
            "Stop the timer, and get the resulting `Timing` object.\n\nReturns\n-------\nTiming\n"
            "    The timing object that holds the start and end time.")
        .returns("PyTiming");
// The timer is read through a const reference, so two calls on one timer give two separate
// PyTiming objects and leave the start as it was.
PyObject* timer_stop(const core::Timer& timer) { return new_timing(timer.stop()); }

// CPython reads the table until it meets a null name, so a new method goes above the last entry.
PyMethodDef timer_methods[] = {
    def<kStart, timer_start>(),
    def<kStop, timer_stop>(),
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot timer_slots[] = {
    slot(Py_tp_dealloc, boxed_dealloc<core::Timer>),
    {Py_tp_methods, timer_methods},
    {0, nullptr},
};

// With instantiation disallowed, Python code gets a timer from `start` and cannot make an instance
// whose core timer was never constructed. The basic size must cover the whole box, because the
// dealloc slot treats the object as one.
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
