// The class PyTiming: time points as aware UTC datetimes, durations as timedeltas, and the
// QPU seconds that producers add up.
#include "timer/timing.hpp"

#include <datetime.h>

#include <climits>
#include <cstdint>
#include <string>

#include "binding/args.hpp"
#include "binding/entry.hpp"
#include "binding/exceptions.hpp"
#include "binding/hold.hpp"
#include "binding/py_ref.hpp"
#include "binding/type_cell.hpp"
#include "zelkmodel/io/custom_format.hpp"
#include "zelkmodel/io/timing_text.hpp"

namespace zelkmodel::python {
namespace {

using TimingHold = SharedHold<core::Timing>;
using TimingHoldX = ExclusiveHold<core::Timing>;

constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr const char* kNegativeQpu = "QPU time must not be negative.";
constexpr const char* kInconsistentTiming = "Solution timing could not be computed correctly";

// The datetime C API is imported on first use, so importing the module does not load it.
bool datetime_ready() {
  if (PyDateTimeAPI == nullptr) PyDateTime_IMPORT;
  return PyDateTimeAPI != nullptr;
}

// A timedelta of `days`, `seconds` (0 to 86,399) and the microseconds of `nanos`, the rest
// truncated. Days the C API cannot take (beyond the C int range) go to the class itself, so
// that they fail with its own OverflowError like every count above its limit.
PyObject* timedelta_of(std::int64_t days, std::int64_t seconds, std::uint32_t nanos) {
  if (!datetime_ready()) return nullptr;
  const int micros = static_cast<int>(nanos / 1000);
  if (days < INT_MIN || days > INT_MAX) {
    return PyObject_CallFunction(reinterpret_cast<PyObject*>(PyDateTimeAPI->DeltaType), "Lii",
                                 static_cast<long long>(days), static_cast<int>(seconds), micros);
  }
  return PyDateTimeAPI->Delta_FromDelta(static_cast<int>(days), static_cast<int>(seconds), micros,
                                        1, PyDateTimeAPI->DeltaType);
}

// The Unix epoch in UTC plus the time since it; past the year 9999 the datetime class's
// OverflowError.
PyObject* datetime_of(core::TimePoint t) {
  if (!datetime_ready()) return nullptr;
  PyRef epoch = PyRef::steal(PyDateTimeAPI->DateTime_FromDateAndTime(
      1970, 1, 1, 0, 0, 0, 0, PyDateTimeAPI->TimeZone_UTC, PyDateTimeAPI->DateTimeType));
  if (!epoch) return nullptr;
  // Floor division: the seconds of the day are never negative.
  std::int64_t days = t.seconds() / kSecondsPerDay;
  std::int64_t rest = t.seconds() % kSecondsPerDay;
  if (rest < 0) {
    --days;
    rest += kSecondsPerDay;
  }
  PyRef delta = PyRef::steal(timedelta_of(days, rest, t.nanos()));
  if (!delta) return nullptr;
  return PyNumber_Add(epoch.get(), delta.get());
}

// The duration end - start; nullopt with RuntimeError when the end lies before the start.
std::optional<core::Duration> total_of(const core::Timing& t) {
  const Result<core::Duration> total = t.total();
  if (!total) {
    raise(PyExc_RuntimeError, kInconsistentTiming);
    return std::nullopt;
  }
  return *total;
}

// ---- properties --------------------------------------------------------------------------

constexpr auto kStart = property<TimingHold>("start").returns("datetime.datetime");
PyObject* timing_start(const core::Timing& t) { return datetime_of(t.start); }

constexpr auto kEnd = property<TimingHold>("end").returns("datetime.datetime");
PyObject* timing_end(const core::Timing& t) { return datetime_of(t.end); }

constexpr auto kTotal =
    property<TimingHold>("total")
        .doc(
            "The difference of the end and start time.\n\nRaises\n------\nRuntimeError\n"
            "    If total cannot be computed due to an inconsistent start or end time.")
        .returns("datetime.timedelta");
PyObject* timing_total(const core::Timing& t) {
  const std::optional<core::Duration> total = total_of(t);
  if (!total) return nullptr;
  // Below 2^64 s, the days fit a signed 64-bit count.
  return timedelta_of(static_cast<std::int64_t>(total->seconds / kSecondsPerDay),
                      static_cast<std::int64_t>(total->seconds % kSecondsPerDay), total->nanos);
}

constexpr auto kTotalSeconds =
    property<TimingHold>("total_seconds")
        .doc(
            "The total time in seconds an algorithm needed to run. Computed as the\n"
            "difference of end and start time.\n\nRaises\n------\nRuntimeError\n"
            "    If total_seconds cannot be computed due to an inconsistent start or end time.")
        .returns("float");
PyObject* timing_total_seconds(const core::Timing& t) {
  const std::optional<core::Duration> total = total_of(t);
  if (!total) return nullptr;
  return PyFloat_FromDouble(static_cast<double>(total->seconds) +
                            static_cast<double>(total->nanos) / 1e9);
}

// A float, or None for no value.
constexpr auto kQpu =
    property<TimingHold, TimingHoldX>("qpu", arg<OrNone<F64>>("value"))
        .doc("The qpu usage time of the algorithm this timing object was created for.")
        .returns("float | None");
PyObject* timing_qpu(const core::Timing& t) {
  if (!t.qpu) Py_RETURN_NONE;
  return PyFloat_FromDouble(*t.qpu);
}
int store_qpu(core::Timing& t, std::optional<double> qpu) {
  // A plain less-than: -0.0, NaN and the infinities are stored.
  if (qpu && *qpu < 0) {
    raise(PyExc_ValueError, kNegativeQpu);
    return -1;
  }
  t.qpu = qpu;
  return 0;
}

// ---- methods and slots -------------------------------------------------------------------

constexpr auto kAddQpu =
    method<TimingHoldX>("add_qpu", arg<F64>("value"))
        .doc(
            "Add qpu usage time to the qpu usage time already present. If the current value\n"
            "is None, this method acts like a setter.\n\nParameters\n----------\nvalue : float\n"
            "    The value to add to the already present qpu value.\n\nRaises\n------\nValueError\n"
            "    If `value` is negative.")
        .returns("None");
PyObject* timing_add_qpu(core::Timing& t, double value) {
  if (value < 0) {
    raise(PyExc_ValueError, kNegativeQpu);
    return nullptr;
  }
  t.qpu = value + t.qpu.value_or(0.0);
  Py_RETURN_NONE;
}

bool is_timing(PyObject* o) {
  PyTypeObject* type = timing_type();
  return type != nullptr && PyObject_TypeCheck(o, type);
}

bool timing_equal(const core::Timing& mine, const core::Timing& theirs) { return mine == theirs; }

PyObject* timing_text(const core::Timing& t) { return py_text(io::str(t)); }

// ---- the class ---------------------------------------------------------------------------

PyMethodDef timing_methods[] = {
    def<kAddQpu, timing_add_qpu>(),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef timing_getset[] = {
    prop<kStart, timing_start>(),        prop<kEnd, timing_end>(),
    prop<kTotal, timing_total>(),        prop<kTotalSeconds, timing_total_seconds>(),
    prop<kQpu, timing_qpu, store_qpu>(), {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot timing_slots[] = {
    slot(Py_tp_dealloc, held_dealloc<core::Timing>),
    slot(Py_tp_richcompare, equality_slot<TimingHold, is_timing, timing_equal>),
    slot(Py_tp_str, slot_entry<TimingHold, timing_text>),
    slot(Py_tp_repr, slot_entry<TimingHold, timing_text>),
    {Py_tp_methods, timing_methods},
    {Py_tp_getset, timing_getset},
    {0, nullptr},
};

PyType_Spec timing_spec = {
    .name = "builtins.PyTiming",
    .basicsize = sizeof(Held<core::Timing>),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    .slots = timing_slots,
};

TypeCell timing_cell{&timing_spec};

}  // namespace

PyTypeObject* timing_type() { return timing_cell.get(); }

PyObject* new_timing(const core::Timing& timing) {
  return new_held<core::Timing>(timing_type(), timing);
}

}  // namespace zelkmodel::python
