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

constexpr auto kPassName = property<Hold>("pass_name").returns("str");
PyObject* log_pass_name(const LogElement& e) {
  // The length is passed explicitly, so a name containing a null character is kept whole. The
  // bytes must be UTF-8; otherwise the result is null with UnicodeDecodeError set.
  return PyUnicode_FromStringAndSize(e.pass_name.data(),
                                     static_cast<Py_ssize_t>(e.pass_name.size()));
}

constexpr auto kTiming = property<Hold>("timing").returns("PyTiming");
PyObject* log_timing(const LogElement& e) { return new_timing(e.timing); }

constexpr auto kKind = property<Hold>("kind").returns("PyActionType");
// This is a new instance, not the class's member, so compare with `==`: `kind is
// PyActionType.DidPipeline` is false even when the values match.
PyObject* log_kind(const LogElement& e) { return new_action_type(e.kind); }

constexpr auto kComponents = property<Hold>("components").returns("list[PyLogElement] | None");
PyObject* log_components(const LogElement& e) {
  // None and an empty list are different answers: None when the entry has no component list, an
  // empty list when it has one without items.
  if (!e.components) Py_RETURN_NONE;
  // Only direct components become Python objects here; deeper levels are wrapped when their own
  // `components` is read.
  return list_of(*e.components, new_log_element);
}

PyGetSetDef log_getset[] = {
    prop<kPassName, log_pass_name>(),
    prop<kTiming, log_timing>(),
    prop<kKind, log_kind>(),
    prop<kComponents, log_components>(),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// held_dealloc serves directly, without the untracking step of PyIR, because this type lacks the
// GC flag. Giving it that flag would call for a traverse function and a dealloc that untracks
// first.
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

// Copies the element, so the object remains valid after the log it came from is gone.
PyObject* new_log_element(const LogElement& element) {
  return new_held<LogElement>(log_element_type(), element);
}

}  // namespace zelkmodel::python
