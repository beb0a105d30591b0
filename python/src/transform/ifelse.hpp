// ifelse.hpp: PyIfElsePass, the Python object holding a native conditional pass, and
// PyCondition, a Python callable as the native condition.
//
// The object is bound to the thread that created it, may be subclassed and never changes
// after construction. Its branches refer to the PyPipeline objects given to the constructor,
// so steps added to them later run as well; its requirement list is fixed when it is built.
#pragma once

#include <Python.h>

#include <memory>
#include <optional>
#include <string>

#include "binding/py_ref.hpp"
#include "transform/adapters.hpp"
#include "zelkmodel/transform/condition.hpp"
#include "zelkmodel/transform/if_else_pass.hpp"

namespace zelkmodel::python {

/// A Python callable as a condition. `call` hands it a new PyAnalysisCache over a copy of
/// the run's cache and expects a Python or NumPy bool; an exception, or any other result,
/// is a Computation error carrying "{exception class}: {text}". Copies call the same object.
class PyCondition final : public transform::Condition, public PyObjectHolder {
 public:
  /// Takes over `callable`.
  explicit PyCondition(PyRef callable);

  /// "PyCondition(Py(0x...))".
  [[nodiscard]] std::string debug() const override;
  [[nodiscard]] std::unique_ptr<transform::Condition> clone_box() const override;
  [[nodiscard]] Result<bool> call(const transform::AnalysisCache& cache) const override;
};

/// The class PyIfElsePass (borrowed), built on first use; nullptr with an exception set.
[[nodiscard]] PyTypeObject* if_else_type();

/// Whether `o` is a PyIfElsePass or an instance of a subclass (nothing raised).
[[nodiscard]] bool is_if_else(PyObject* o);

/// A new PyIfElsePass holding `pass`, bound to the calling thread; each call makes a new
/// object. nullptr with an exception set.
[[nodiscard]] PyObject* new_if_else(transform::IfElsePass pass);

/// A copy of the conditional pass that `o` holds (the condition and the branches still refer
/// to the same Python objects), taken under a shared hold on the creating thread. nullopt
/// with TypeError when `o` is no PyIfElsePass, or RuntimeError for another thread or a
/// conflicting hold.
[[nodiscard]] std::optional<transform::IfElsePass> if_else_copy(PyObject* o);

}  // namespace zelkmodel::python
