// The class PyTransformationOutcome and the reading of pass results from Python.
#include "transform/interfaces/outcome.hpp"

#include <string>
#include <utility>

#include "binding/args.hpp"
#include "binding/containers.hpp"
#include "binding/entry.hpp"
#include "binding/exceptions.hpp"
#include "binding/hold.hpp"
#include "binding/kept_exception.hpp"
#include "binding/protocols.hpp"
#include "binding/type_cell.hpp"
#include "transform/cache_values.hpp"
#include "transform/extract.hpp"
#include "transform/interfaces/action_type.hpp"
#include "transform/py_object.hpp"

namespace zelkmodel::python {
namespace {

using transform::ActionType;

// The state behind one PyTransformationOutcome. Methods reach it through OutcomeHold to read and
// OutcomeHoldX to store; the garbage collector's callbacks go to it directly. A null analysis
// stands for None.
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
  // A null result has two causes: an error already pending, which is kept, or simply another
  // class, which gets the cast text here.
  if (model_content(o) == nullptr) {
    if (!PyErr_Occurred()) cast_as_error(o, "PyModel");
    return std::nullopt;
  }
  // The hold lasts until the copy is finished, so no exclusive holder can change the model halfway
  // through.
  const SharedHold<PyModelContent> hold(o);
  if (!hold) return SharedHold<PyModelContent>::refused(), std::nullopt;
  return copy_model(*hold);
}

// As in model_copy, a null result with an error pending means the class itself could not be built,
// and that error must not be replaced by a cast error.
std::optional<ActionType> action_of(PyObject* o) {
  if (const std::optional<ActionType> action = action_type_value(o)) return action;
  if (!PyErr_Occurred()) cast_as_error(o, "PyActionType");
  return std::nullopt;
}

// Folds None into a null PyRef, so an omitted analysis and an explicit None are stored alike. Any
// other object gets a new reference, which makes borrowed tuple items and arguments fine to pass
// in.
PyRef analysis_of(PyObject* o) { return o == Py_None ? PyRef() : PyRef::borrow(o); }

// The pending error of a failed part, raised again as an argument's TypeError.
using OutcomeModelArg = Rewrapped<model_copy, "PyModel">;
using ActionArg = Rewrapped<action_of, "PyActionType">;

// ---- construction ------------------------------------------------------------------------

constexpr auto kNew =
    constructor("PyTransformationOutcome", arg<OutcomeModelArg>("model"), arg<ActionArg>("action"),
                opt("analysis", "None").about("what the pass found, for later passes"));
PyObject* outcome_new(PyTypeObject*, PyModelContent model, ActionType action,
                      PyObject* analysis_arg) {
  // The pointer is null when the caller left the argument out, and analysis_of would take a
  // reference to it, so that case is split off first.
  PyRef analysis = analysis_arg == nullptr ? PyRef() : analysis_of(analysis_arg);
  return new_outcome(std::move(model), action, std::move(analysis));
}

constexpr auto kNothing =
    static_method("nothing", arg<OutcomeModelArg>("model")).returns("PyTransformationOutcome");
// Shorthand for a pass that changed nothing: the given model, already copied by the argument's
// converter, with DidNothing and no analysis.
PyObject* outcome_nothing(PyModelContent model) {
  return new_outcome(std::move(model), ActionType::DidNothing, PyRef());
}

// ---- properties --------------------------------------------------------------------------

// Setters convert first, then hold the object exclusively to store; the replaced value is
// released after the hold, so its finalisers may read this outcome.

constexpr auto kModel =
    property<OutcomeHold, OutcomeHoldX>("model", arg<OutcomeModelArg>("model")).returns("PyModel");
// Each read copies, so editing the returned PyModel leaves the outcome as it was; the caller has
// to assign the model back for a change to count.
PyObject* outcome_model(const OutcomeFields& f) { return new_model(copy_model(f.model)); }
PyModelContent store_model(OutcomeFields& f, PyModelContent m) {
  // After the swap `m` is the old model. Returning it, instead of letting it die here, is what
  // delays its release until the exclusive hold has ended.
  std::swap(f.model, m);
  return m;
}

constexpr auto kAction =
    property<OutcomeHold, OutcomeHoldX>("action", arg<ActionArg>("action")).returns("PyActionType");
PyObject* outcome_action(const OutcomeFields& f) { return new_action_type(f.action); }
// Returns nothing, unlike the other two stores, because a replaced enum value has nothing to
// release.
void store_action(OutcomeFields& f, ActionType a) { f.action = a; }

// What the pass left for later passes: the information object of a built-in pass, whatever a
// pass written in Python gave, or None; its type depends on the pass.
constexpr auto kAnalysis = property<OutcomeHold, OutcomeHoldX>("analysis").returns("Any");
PyObject* outcome_analysis(const OutcomeFields& f) {
  // The getter hands out the stored object itself, not a copy, and turns null back into None.
  return f.analysis ? Py_NewRef(f.analysis.get()) : Py_NewRef(Py_None);
}
// The optional always has a value here. Assigning None gives a null PyRef inside it, which
// store_analysis stores as "no analysis"; it does not signal a failed conversion.
std::optional<PyRef> convert_analysis(PyObject* v) { return analysis_of(v); }
PyRef store_analysis(OutcomeFields& f, PyRef a) {
  std::swap(f.analysis, a);
  return a;
}

// ---- the class ---------------------------------------------------------------------------

int outcome_traverse(PyObject* self, visitproc visit, void* arg) {
  // An instance of a heap type owns a reference to its type, so the collector has to be told about
  // that one too.
  Py_VISIT(Py_TYPE(self));
  const OutcomeFields& f = as_held<OutcomeFields>(self)->value;
  // Py_VISIT skips null, so absent metadata or a missing analysis needs no test. A new Python
  // reference added to OutcomeFields must be visited here as well, or cycles through it are never
  // found.
  Py_VISIT(f.model.metadata.object());
  Py_VISIT(f.analysis.get());
  return 0;
}

int outcome_clear(PyObject* self) {
  HeldValue<OutcomeFields>* held = as_held<OutcomeFields>(self);
  // While someone holds the fields they must not change underneath the holder, so clearing is
  // skipped and the references stay.
  if (!held->hold.free()) return 0;
  // The field is emptied before the old object is released at the end of the function. Finalisers
  // run by that release therefore find an outcome without analysis, not a half-dropped reference.
  PyRef analysis = std::exchange(held->value.analysis, PyRef());
  held->value.model.metadata.reset();
  return 0;
}

void outcome_dealloc(PyObject* self) {
  // Untracking comes first: destroying the fields can run Python code and start a collection,
  // which must not traverse an object already partly torn down.
  PyObject_GC_UnTrack(self);
  held_dealloc<OutcomeFields>(self);
}

PyMethodDef outcome_methods[] = {
    def<kNothing, outcome_nothing>(),
    {nullptr, nullptr, 0, nullptr},
};

// The specs of model and action name a converter, so a store function is enough for them. The one
// of analysis names none, and convert_analysis fills that place.
PyGetSetDef outcome_getset[] = {
    prop<kModel, outcome_model, store_model>(),
    prop<kAction, outcome_action, store_action>(),
    prop<kAnalysis, outcome_analysis, convert_analysis, store_analysis>(),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot outcome_slots[] = {
    doc_slot<kNew>(),
    new_slot<kNew, outcome_new>(),
    slot(Py_tp_dealloc, outcome_dealloc),
    slot(Py_tp_traverse, outcome_traverse),
    slot(Py_tp_clear, outcome_clear),
    {Py_tp_methods, outcome_methods},
    {Py_tp_getset, outcome_getset},
    {0, nullptr},
};

// The GC flag is needed because the analysis may be any object, including one that refers back to
// this outcome. Without the BASETYPE flag Python code cannot subclass it.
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

// Any object with the attributes model, action and analysis, read in this order.
std::optional<OutcomeValue> read_structured(PyObject* o) {
  // Each attribute is read and converted before the next is touched, so a bad model means that
  // action and analysis are never looked up. A failed lookup leaves its own error; only a failed
  // conversion is wrapped with the field's name.
  const PyRef model_attr = PyRef::steal(attribute_of(o, "model"));
  if (!model_attr) return std::nullopt;
  std::optional<PyModelContent> model = model_copy(model_attr.get());
  if (!model) return raise_field_error(kStructured, "model"), std::nullopt;
  const PyRef action_attr = PyRef::steal(attribute_of(o, "action"));
  if (!action_attr) return std::nullopt;
  const std::optional<ActionType> action = action_of(action_attr.get());
  if (!action) return raise_field_error(kStructured, "action"), std::nullopt;
  const PyRef analysis_attr = PyRef::steal(attribute_of(o, "analysis"));
  if (!analysis_attr) return std::nullopt;
  return OutcomeValue{OutcomeShape::Structured, std::move(*model), *action,
                      analysis_of(analysis_attr.get())};
}

// A tuple of exactly `size` items (2 or 3): model, action and, for 3, the analysis.
std::optional<OutcomeValue> read_tuple(PyObject* o, Py_ssize_t size) {
  // The shape's name as it appears in the error of a bad item; the items are named by position,
  // "0" for the model and "1" for the action.
  const char* owner =
      size == 2 ? "PyTransformationOutcome::Tuple2" : "PyTransformationOutcome::Tuple3";
  if (!PyTuple_Check(o)) return cast_as_error(o, "PyTuple"), std::nullopt;
  // The length is checked before any item is read, since PyTuple_GET_ITEM does no bounds check. A
  // triple tried with size 2 fails with "expected tuple of length 2, but got tuple of length 3".
  if (PyTuple_GET_SIZE(o) != size) {
    raise(PyExc_ValueError, "expected tuple of length " + std::to_string(size) +
                                ", but got tuple of length " + std::to_string(PyTuple_GET_SIZE(o)));
    return std::nullopt;
  }
  std::optional<PyModelContent> model = model_copy(PyTuple_GET_ITEM(o, 0));
  if (!model) return raise_field_error(owner, "0"), std::nullopt;
  const std::optional<ActionType> action = action_of(PyTuple_GET_ITEM(o, 1));
  if (!action) return raise_field_error(owner, "1"), std::nullopt;
  PyRef analysis = size == 3 ? analysis_of(PyTuple_GET_ITEM(o, 2)) : PyRef();
  return OutcomeValue{size == 2 ? OutcomeShape::Tuple2 : OutcomeShape::Tuple3, std::move(*model),
                      *action, std::move(analysis)};
}

}  // namespace

PyTypeObject* outcome_type() { return outcome_cell.get(); }

// Moves its parts in without copying the model. Passing a model that something else still shares
// would let changes made there show through this outcome.
PyObject* new_outcome(PyModelContent model, ActionType action, PyRef analysis) {
  return new_held<OutcomeFields>(outcome_type(), std::move(model), action, std::move(analysis));
}

std::optional<OutcomeValue> extract_outcome(PyObject* o) {
  // Attributes win over tuple form: a named tuple with fields model, action and analysis is read
  // as Structured, although it would also pass as Tuple3.
  if (std::optional<OutcomeValue> value = read_structured(o)) return value;
  // The failure of each shape is taken as a Reason before the next is tried. For a plain triple,
  // Structured fails on the missing `model`, Tuple2 on the length, and Tuple3 succeeds. If no
  // Reason comes back, the remaining shapes are not tried.
  std::optional<Reason> structured = field_error("PyTransformationOutcome::Structured", "0");
  if (!structured) return std::nullopt;
  if (std::optional<OutcomeValue> value = read_tuple(o, 2)) return value;
  std::optional<Reason> tuple2 = take_reason();
  if (!tuple2) return std::nullopt;
  if (std::optional<OutcomeValue> value = read_tuple(o, 3)) return value;
  std::optional<Reason> tuple3 = take_reason();
  raise_union_error("PyTransformationOutcome", {"Structured", "Tuple2", "Tuple3"},
                    {&structured, &tuple2, &tuple3});
  return std::nullopt;
}

// The shape recorded on reading decides the form given back, so a pass that returned a pair yields
// a pair again.
PyObject* outcome_to_py(OutcomeValue value) {
  if (value.shape == OutcomeShape::Structured) {
    return new_outcome(std::move(value.model), value.action, std::move(value.analysis));
  }
  PyObject* model = new_model(std::move(value.model));
  PyObject* action = new_action_type(value.action);
  if (value.shape == OutcomeShape::Tuple2) return tuple_of({model, action});
  // Both branches give an owned reference: release() gives up the one in `value`, and None gets a
  // new one.
  PyObject* analysis = value.analysis ? value.analysis.release() : Py_NewRef(Py_None);
  return tuple_of({model, action, analysis});
}

transform::TransformationOutcome outcome_into_native(OutcomeValue value) {
  // Moving out through write() relies on `value.model` being the only holder of its model, as
  // extract_outcome ensures by copying.
  transform::TransformationOutcome out{std::move(*value.model.model.write()), std::nullopt,
                                       value.action};
  if (value.analysis) out.analysis = py_object_ref(std::move(value.analysis));
  return out;
}

PyObject* outcome_from_native(transform::TransformationOutcome outcome) {
  PyRef analysis;
  if (outcome.analysis) {
    // The analysis is converted before the model is wrapped, so a failed conversion returns with
    // its error before any outcome object is made.
    analysis = PyRef::steal(cache_element_to_py(std::move(*outcome.analysis)));
    if (!analysis) return nullptr;
  }
  PyModelContent model{ModelCell::make(std::move(outcome.model)), MetadataHandle::make()};
  return new_outcome(std::move(model), outcome.action, std::move(analysis));
}

}  // namespace zelkmodel::python
