// bounds.hpp: PyBounds, PyUnbounded and the conversion of one bound side.
#pragma once

#include <Python.h>

#include <memory>
#include <optional>
#include <variant>

#include "binding/converter.hpp"
#include "zelkmodel/core/bounds.hpp"

namespace zelkmodel::python {

/// What a PyBounds holds: concrete bounds (handed out by the module) or lazy ones (written
/// by Python code). Never changed after creation, so objects may share it.
using BoundsContent = std::variant<core::Bounds, core::LazyBounds>;

[[nodiscard]] PyTypeObject* bounds_type();
[[nodiscard]] PyTypeObject* unbounded_type();

/// A new PyBounds over `content`, or nullptr with an exception set.
[[nodiscard]] PyObject* new_bounds(BoundsContent content);

/// The content of a PyBounds, or nullptr when `o` is none.
[[nodiscard]] const BoundsContent* bounds_content(PyObject* o);

/// The content as lazy bounds: a concrete content gives two present sides.
[[nodiscard]] core::LazyBounds as_lazy(const BoundsContent& content);

/// One side as Python passes it: the class PyUnbounded (or an instance), None, or anything
/// that converts to float. Absent optional = None; otherwise the side. Raises
/// PyZelkModelError "Expected float, None, or 'Unbounded'" and returns false on failure.
[[nodiscard]] bool bound_value(PyObject* o, std::optional<core::Bound>& side);

/// The converter of a side argument (`bound_value`); absent is no side.
struct BoundArg {
  using Value = std::optional<core::Bound>;
  static constexpr const char* kAnnotation = "_FloatLike | PyUnbounded | type[PyUnbounded] | None";
  static constexpr bool kTakesAbsent = true;
  static std::optional<Value> convert(PyObject* o, const char*) {
    Value side;
    if (o != nullptr && !bound_value(o, side)) return std::nullopt;
    return side;
  }
};

/// A side for Python: a float, None for an absent side, the class PyUnbounded when
/// unbounded.
[[nodiscard]] PyObject* bound_to_python(const std::optional<core::Bound>& side);

}  // namespace zelkmodel::python
