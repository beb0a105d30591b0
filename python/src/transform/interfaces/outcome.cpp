// The class PyTransformationOutcome and the reading of pass results from Python.
#include "transform/interfaces/outcome.hpp"

#include <utility>

#include "binding/args.hpp"
#include "binding/containers.hpp"
#include "binding/entry.hpp"
#include "binding/hold.hpp"
#include "binding/kept_exception.hpp"
#include "binding/type_cell.hpp"
#include "transform/cache_values.hpp"
#include "transform/extract.hpp"
#include "transform/interfaces/action_type.hpp"
#include "transform/py_object.hpp"

namespace zelkmodel::python {
namespace {

using transform::ActionType;

struct OutcomeFields {
  PyModelContent model;
  ActionType action;
  PyRef analysis;
};

using OutcomeHold = SharedHold<OutcomeFields>;
using OutcomeHoldX = ExclusiveHold<OutcomeFields>;

// ---- conversions of the parts --------------------------------------------------------------

// A copy of a PyModel; nullopt with the cast text (TypeError) or the hold's RuntimeError.
std::optional<PyModelContent> model_copy(PyObject* o) {
  if (model_content(o) == nullptr) {
    if (!PyErr_Occurred()) cast_as_error(o, "PyModel");
    return std::nullopt;
  }
  const SharedHold<PyModelContent> hold(o);
  if (!hold) return SharedHold<PyModelContent>::refused(), std::nullopt;
  return copy_model(*hold);
}

std::optional<ActionType> action_of(PyObject* o) {
  if (const std::optional<ActionType> action = action_type_value(o)) return action;
  if (!PyErr_Occurred()) cast_as_error(o, "PyActionType");
  return std::nullopt;
}

PyRef analysis_of(PyObject* o) { return o == Py_None ? PyRef() : PyRef::borrow(o); }

// The pending error of a failed part, raised again as an argument's TypeError.
std::optional<PyModelContent> model_arg(const char* param, PyObject* o) {
  std::optional<PyModelContent> model = model_copy(o);
  if (!model) rewrap_type_error(param);
  return model;
}

std::optional<ActionType> action_arg(const char* param, PyObject* o) {
  const std::optional<ActionType> action = action_of(o);
  if (!action) rewrap_type_error(param);
  return action;
}

// ---- construction ------------------------------------------------------------------------

constexpr auto kNew = params<2>("PyTransformationOutcome", "model", "action", "analysis");

PyObject* outcome_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  return catch_outside([&]() -> PyObject* {
    PyObject* arg[3];
    if (!parse_tuple_args(kNew.view(), args, kwargs, arg)) return nullptr;
    std::optional<PyModelContent> model = model_arg("model", arg[0]);
    if (!model) return nullptr;
    const std::optional<ActionType> action = action_arg("action", arg[1]);
    if (!action) return nullptr;
    PyRef analysis = arg[2] == nullptr ? PyRef() : analysis_of(arg[2]);
    return catch_panic(
        [&] { return new_outcome(std::move(*model), *action, std::move(analysis)); });
  });
}

constexpr auto kNothing = params<1>("nothing", "model");

PyObject* outcome_nothing(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return catch_outside([&]() -> PyObject* {
    PyObject* arg[1];
    if (!parse_args(kNothing.view(), args, nargs, kwnames, arg)) return nullptr;
    std::optional<PyModelContent> model = model_arg("model", arg[0]);
    if (!model) return nullptr;
    return catch_panic(
        [&] { return new_outcome(std::move(*model), ActionType::DidNothing, PyRef()); });
  });
}

// ---- properties --------------------------------------------------------------------------

template <class F>
PyObject* getter(PyObject* self, F&& f) {
  return guarded([&]() -> PyObject* {
    const OutcomeHold hold(self);
    if (!hold) return OutcomeHold::refused();
    return f(*hold);
  });
}

// Setters convert first, then hold the object exclusively to store. The replaced value is
// released after the hold, so its finalisers may read this outcome.
template <class Convert, class Store>
int setter(PyObject* self, PyObject* value, Convert&& convert, Store&& store) {
  return guarded([&]() -> int {
    if (value == nullptr) {
      PyErr_SetString(PyExc_AttributeError, "can't delete attribute");
      return -1;
    }
    auto converted = convert(value);
    if (!converted) return -1;
    OutcomeHoldX hold(self);
    if (!hold) return OutcomeHoldX::refused(), -1;
    store(*hold, *converted);
    return 0;
  });
}

PyObject* outcome_model(PyObject* self, void*) {
  return getter(self, [](const OutcomeFields& f) { return new_model(copy_model(f.model)); });
}

int outcome_set_model(PyObject* self, PyObject* value, void*) {
  return setter(
      self, value, [](PyObject* v) { return model_arg("model", v); },
      [](OutcomeFields& f, PyModelContent& m) { std::swap(f.model, m); });
}

PyObject* outcome_action(PyObject* self, void*) {
  return getter(self, [](const OutcomeFields& f) { return new_action_type(f.action); });
}

int outcome_set_action(PyObject* self, PyObject* value, void*) {
  return setter(
      self, value, [](PyObject* v) { return action_arg("action", v); },
      [](OutcomeFields& f, ActionType a) { f.action = a; });
}

PyObject* outcome_analysis(PyObject* self, void*) {
  return getter(self, [](const OutcomeFields& f) {
    return f.analysis ? Py_NewRef(f.analysis.get()) : Py_NewRef(Py_None);
  });
}

int outcome_set_analysis(PyObject* self, PyObject* value, void*) {
  return setter(
      self, value, [](PyObject* v) { return std::optional<PyRef>(analysis_of(v)); },
      [](OutcomeFields& f, PyRef& a) { std::swap(f.analysis, a); });
}

// ---- the class ---------------------------------------------------------------------------

int outcome_traverse(PyObject* self, visitproc visit, void* arg) {
  Py_VISIT(Py_TYPE(self));
  const OutcomeFields& f = as_held<OutcomeFields>(self)->value;
  Py_VISIT(f.model.metadata.object());
  Py_VISIT(f.analysis.get());
  return 0;
}

int outcome_clear(PyObject* self) {
  HeldValue<OutcomeFields>* held = as_held<OutcomeFields>(self);
  if (!held->hold.free()) return 0;
  PyRef analysis = std::exchange(held->value.analysis, PyRef());
  held->value.model.metadata.reset();
  return 0;
}

void outcome_dealloc(PyObject* self) {
  PyObject_GC_UnTrack(self);
  held_dealloc<OutcomeFields>(self);
}

PyMethodDef outcome_methods[] = {
    {"nothing", as_cfunction(outcome_nothing), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "nothing(model)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef outcome_getset[] = {
    {"model", outcome_model, outcome_set_model, nullptr, nullptr},
    {"action", outcome_action, outcome_set_action, nullptr, nullptr},
    {"analysis", outcome_analysis, outcome_set_analysis, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot outcome_slots[] = {
    {Py_tp_doc, const_cast<char*>("PyTransformationOutcome(model, action, analysis=None)\n--\n\n")},
    slot(Py_tp_new, outcome_new),
    slot(Py_tp_dealloc, outcome_dealloc),
    slot(Py_tp_traverse, outcome_traverse),
    slot(Py_tp_clear, outcome_clear),
    {Py_tp_methods, outcome_methods},
    {Py_tp_getset, outcome_getset},
    {0, nullptr},
};

PyType_Spec outcome_spec = {
    .name = "builtins.PyTransformationOutcome",
    .basicsize = sizeof(Held<OutcomeFields>),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_HAVE_GC,
    .slots = outcome_slots,
};

TypeCell outcome_cell{&outcome_spec};

// ---- reading a pass result ---------------------------------------------------------------

constexpr const char* kStructured = "PyStructuredTransformationOutcome";

// Makes `exc` (a new reference, or nullptr with an error already set) the pending error.
void set_pending(PyObject* exc) {
  if (exc != nullptr) PyErr_SetRaisedException(exc);
}

// Any object with the attributes model, action and analysis, read in this order.
std::optional<OutcomeValue> read_structured(PyObject* o) {
  const PyRef model_attr = PyRef::steal(PyObject_GetAttrString(o, "model"));
  if (!model_attr) return std::nullopt;
  std::optional<PyModelContent> model = model_copy(model_attr.get());
  if (!model) return set_pending(field_error(kStructured, "model")), std::nullopt;
  const PyRef action_attr = PyRef::steal(PyObject_GetAttrString(o, "action"));
  if (!action_attr) return std::nullopt;
  const std::optional<ActionType> action = action_of(action_attr.get());
  if (!action) return set_pending(field_error(kStructured, "action")), std::nullopt;
  const PyRef analysis_attr = PyRef::steal(PyObject_GetAttrString(o, "analysis"));
  if (!analysis_attr) return std::nullopt;
  return OutcomeValue{OutcomeShape::Structured, std::move(*model), *action,
                      analysis_of(analysis_attr.get())};
}

// A tuple of exactly `size` items (2 or 3): model, action and, for 3, the analysis.
std::optional<OutcomeValue> read_tuple(PyObject* o, Py_ssize_t size) {
  const char* owner = size == 2 ? "PyTransformationOutcome::Tuple2"
                                : "PyTransformationOutcome::Tuple3";
  if (!PyTuple_Check(o)) return cast_as_error(o, "PyTuple"), std::nullopt;
  if (PyTuple_GET_SIZE(o) != size) {
    PyErr_Format(PyExc_ValueError, "expected tuple of length %zd, but got tuple of length %zd",
                 size, PyTuple_GET_SIZE(o));
    return std::nullopt;
  }
  std::optional<PyModelContent> model = model_copy(PyTuple_GET_ITEM(o, 0));
  if (!model) return set_pending(field_error(owner, "0")), std::nullopt;
  const std::optional<ActionType> action = action_of(PyTuple_GET_ITEM(o, 1));
  if (!action) return set_pending(field_error(owner, "1")), std::nullopt;
  PyRef analysis = size == 3 ? analysis_of(PyTuple_GET_ITEM(o, 2)) : PyRef();
  return OutcomeValue{size == 2 ? OutcomeShape::Tuple2 : OutcomeShape::Tuple3, std::move(*model),
                      *action, std::move(analysis)};
}

}  // namespace

PyTypeObject* outcome_type() { return outcome_cell.get(); }

PyObject* new_outcome(PyModelContent model, ActionType action, PyRef analysis) {
  return new_held<OutcomeFields>(outcome_type(), std::move(model), action, std::move(analysis));
}

std::optional<OutcomeValue> extract_outcome(PyObject* o) {
  if (std::optional<OutcomeValue> value = read_structured(o)) return value;
  PyRef structured = PyRef::steal(field_error("PyTransformationOutcome::Structured", "0"));
  if (!structured) return std::nullopt;
  if (std::optional<OutcomeValue> value = read_tuple(o, 2)) return value;
  PyRef tuple2 = PyRef::steal(take_unless_fatal());
  if (!tuple2) return std::nullopt;
  if (std::optional<OutcomeValue> value = read_tuple(o, 3)) return value;
  PyRef tuple3 = PyRef::steal(take_unless_fatal());
  raise_union_error("PyTransformationOutcome", {"Structured", "Tuple2", "Tuple3"},
                    {structured.release(), tuple2.release(), tuple3.release()});
  return std::nullopt;
}

PyObject* outcome_to_py(OutcomeValue value) {
  if (value.shape == OutcomeShape::Structured) {
    return new_outcome(std::move(value.model), value.action, std::move(value.analysis));
  }
  PyObject* model = new_model(std::move(value.model));
  PyObject* action = new_action_type(value.action);
  if (value.shape == OutcomeShape::Tuple2) return tuple_of({model, action});
  PyObject* analysis = value.analysis ? value.analysis.release() : Py_NewRef(Py_None);
  return tuple_of({model, action, analysis});
}

transform::TransformationOutcome outcome_into_native(OutcomeValue value) {
  transform::TransformationOutcome out{std::move(*value.model.model.write()), std::nullopt,
                                       value.action};
  if (value.analysis) out.analysis = py_object_ref(std::move(value.analysis));
  return out;
}

PyObject* outcome_from_native(transform::TransformationOutcome outcome) {
  PyRef analysis;
  if (outcome.analysis) {
    analysis = PyRef::steal(cache_element_to_py(std::move(*outcome.analysis)));
    if (!analysis) return nullptr;
  }
  PyModelContent model{ModelCell::make(std::move(outcome.model)), MetadataHandle::make()};
  return new_outcome(std::move(model), outcome.action, std::move(analysis));
}

}  // namespace zelkmodel::python
