// outcome.hpp: the result of a transformation as Python gives and takes it.
//
// The class "PyTransformationOutcome" (a model, an action and an optional analysis object)
// is what the built-in passes return from `run`; a pass written in Python may return such an
// object, any object with the attributes `model`, `action` and `analysis`, a pair (model,
// action) or a triple (model, action, analysis). The model is never shared: it is copied in
// and copied out.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>

#include "binding/py_ref.hpp"
#include "model/model.hpp"
#include "zelkmodel/transform/action_type.hpp"
#include "zelkmodel/transform/transformation_outcome.hpp"

namespace zelkmodel::python {

/// The shapes of a result read from Python, in the order they are tried.
enum class OutcomeShape : std::uint8_t { Structured, Tuple2, Tuple3 };

/// A result read from Python or made for it. `model` is this value's own copy (no other
/// holder); a null `analysis` means none.
struct OutcomeValue {
  OutcomeShape shape;
  PyModelContent model;
  transform::ActionType action;
  PyRef analysis;
};

/// The class PyTransformationOutcome (borrowed), built on first use; nullptr with an
/// exception set. Not subclassable.
[[nodiscard]] PyTypeObject* outcome_type();

/// A new PyTransformationOutcome holding `model` as it is (callers copy it first), `action`
/// and `analysis` (null: none). nullptr with an exception set.
[[nodiscard]] PyObject* new_outcome(PyModelContent model, transform::ActionType action,
                                    PyRef analysis);

/// Reads what a pass written in Python returned, trying Structured, Tuple2, Tuple3; the
/// model is copied. nullopt with TypeError "failed to extract enum PyTransformationOutcome
/// (...)" and one line per shape with its reason when none fits.
[[nodiscard]] std::optional<OutcomeValue> extract_outcome(PyObject* o);

/// The Python object of `value`: Structured a new PyTransformationOutcome, the others a
/// tuple of a new PyModel, a new PyActionType (and the analysis or None). nullptr with an
/// exception set.
[[nodiscard]] PyObject* outcome_to_py(OutcomeValue value);

/// The native outcome of `value`: the model moved out of its handle (metadata dropped), the
/// analysis, whatever its class, kept as an opaque Python object element.
[[nodiscard]] transform::TransformationOutcome outcome_into_native(OutcomeValue value);

/// A new PyTransformationOutcome from a native outcome: the model in a new PyModel with new
/// empty metadata, the analysis element converted to its Python object. nullptr with an
/// exception set.
[[nodiscard]] PyObject* outcome_from_native(transform::TransformationOutcome outcome);

}  // namespace zelkmodel::python
