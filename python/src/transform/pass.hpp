// pass.hpp: PyPass, one step as the Python layer holds it, and its conversions.
//
// Python code hands steps over as objects: instances of the three pass base classes (and
// their Python subclasses), PyIfElsePass and PyPipeline objects. A PyPass keeps the very
// object (a conditional pass is copied out of its object instead); `pass_into_native` turns
// it into a native step over an adapter that refers to the same object, and
// `pass_from_native` recognises such a step again.
//
//   std::optional<PyPass> p = extract_pass(obj);           // TypeError when obj is no pass
//   std::optional<transform::Pass> step = pass_into_native(*p);  // checks the overrides
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "binding/converter.hpp"
#include "binding/py_ref.hpp"
#include "zelkmodel/transform/if_else_pass.hpp"
#include "zelkmodel/transform/pass.hpp"

namespace zelkmodel::python {

/// One step as Python gave it: a strong reference to a pass object, or a conditional pass's
/// own copy.
class PyPass {
 public:
  /// The variants in the order extraction tries them.
  enum class Kind : std::uint8_t { Transformation, Analysis, MetaAnalysis, IfElse, Pipeline };

  /// A reference variant over `object` (not null). Precondition: `kind` is not IfElse.
  PyPass(Kind kind, PyRef object) noexcept : kind_(kind), object_(std::move(object)) {}
  /// The IfElse variant.
  explicit PyPass(transform::IfElsePass pass) : kind_(Kind::IfElse), if_else_(std::move(pass)) {}

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  /// The held object (borrowed) of a reference variant; nullptr for IfElse.
  [[nodiscard]] PyObject* object() const noexcept { return object_.get(); }
  /// The conditional pass of the IfElse variant; nullptr otherwise.
  [[nodiscard]] const transform::IfElsePass* if_else() const noexcept {
    return if_else_ ? &*if_else_ : nullptr;
  }

  /// Another reference to the same object, or a copy of the conditional pass (whose
  /// condition and branches still refer to the same Python objects). Needs the interpreter
  /// lock.
  [[nodiscard]] PyPass clone() const;

 private:
  Kind kind_;
  PyRef object_;
  std::optional<transform::IfElsePass> if_else_;
};

/// Reads `o` as a pass: the first of PyTransformationPass, PyAnalysisPass,
/// PyMetaAnalysisPass, PyIfElsePass, PyPipeline (subclasses included) that `o` is an
/// instance of. nullopt with TypeError "failed to extract enum PyPass (...)" and one line per
/// variant when none fits, or the error of copying a conditional pass out of its object
/// (thread or borrow).
[[nodiscard]] std::optional<PyPass> extract_pass(PyObject* o);

/// A list of passes given from Python: any sequence but a str, item by item; the first
/// failure raises TypeError "argument '{param}': {}".
[[nodiscard]] std::optional<std::vector<PyPass>> passes_arg(const char* param, PyObject* o);
using PassesArg = Conv<passes_arg,
                       "Sequence[PyTransformationPass | PyAnalysisPass | PyMetaAnalysisPass | "
                       "PyIfElsePass | PyPipeline]">;
/// A pass argument (`extract_pass`).
using PassArg = Rewrapped<extract_pass,
                          "PyTransformationPass | PyAnalysisPass | PyMetaAnalysisPass | "
                          "PyIfElsePass | PyPipeline">;

/// The Python object of `pass` (a new reference): the held object itself, or a new
/// PyIfElsePass holding the conditional pass. nullptr with an exception set.
[[nodiscard]] PyObject* pass_to_py(const PyPass& pass);

/// The native step of `pass`: for a pass written in Python, after checking that its class
/// overrides what it must (RuntimeError "{} is not a valid TransformationPass: must override
/// '{}'", and the AnalysisPass text for analyses and meta-analyses), a step over an adapter
/// of the same object; a copy of a conditional pass; a pipeline adapter. nullopt with an
/// exception set.
[[nodiscard]] std::optional<transform::Pass> pass_into_native(const PyPass& pass);

/// The native steps of `passes`, in order, by `pass_into_native`; nullopt at the first
/// failure, with its exception set.
[[nodiscard]] std::optional<std::vector<transform::Pass>> native_steps(
    const std::vector<PyPass>& passes);

/// The PyPass of a native step made by `pass_into_native` (the same Python object), or of a
/// conditional step (a copy). nullopt with TypeError for a native step of another kind
/// ("a native AnalysisPass cannot be converted to a PyPass", ...).
[[nodiscard]] std::optional<PyPass> pass_from_native(const transform::Pass& step);

/// The Python objects of `steps` (new references), in order, in a new list; nullptr with an
/// exception set when a step has none.
[[nodiscard]] PyObject* steps_to_py(std::span<const transform::Pass> steps);

}  // namespace zelkmodel::python
