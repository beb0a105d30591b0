// enums.hpp: the Python enumeration classes (PyVtype, PySense, ...) and their conversions.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>

#include "binding/converter.hpp"
#include "zelkmodel/core/value_source.hpp"
#include "zelkmodel/types/comparator.hpp"
#include "zelkmodel/types/sense.hpp"
#include "zelkmodel/types/vtype.hpp"

namespace zelkmodel::python {

/// The enumeration classes, in module order.
enum class EnumId : std::uint8_t {
  ValueSource,
  Vtype,
  Sense,
  Ctype,
  Comparator,
  TranslationTarget
};

/// The class object (borrowed), built on first use; nullptr with an exception set on failure.
[[nodiscard]] PyTypeObject* enum_type(EnumId id);

/// A new instance holding `value` (the member's position), or nullptr with an exception set.
[[nodiscard]] PyObject* new_enum(EnumId id, std::uint8_t value);

/// The member of `object` if it is an instance of the class, else nullopt (nothing raised).
[[nodiscard]] std::optional<std::uint8_t> enum_value(EnumId id, PyObject* object);

/// An argument that must be an instance of the class: nullopt with TypeError
/// "argument '{param}': ..." otherwise (an int or a member of another class included).
[[nodiscard]] std::optional<std::uint8_t> arg_enum(EnumId id, const char* param, PyObject* object);

/// The converter of an argument that must be a member of the class `Id` (named `Class`),
/// given to the body as `E`; refused as `arg_enum` says.
template <EnumId Id, class E, AnnotationText Class>
struct EnumArg {
  using Value = E;
  static constexpr const char* kAnnotation = Class.text;
  static std::optional<E> convert(PyObject* o, const char* param) {
    const std::optional<std::uint8_t> v = arg_enum(Id, param, o);
    if (!v) return std::nullopt;
    return static_cast<E>(*v);
  }
};

using VtypeArg = EnumArg<EnumId::Vtype, types::Vtype, "PyVtype">;
using SenseArg = EnumArg<EnumId::Sense, types::Sense, "PySense">;
using ComparatorArg = EnumArg<EnumId::Comparator, types::Comparator, "PyComparator">;
using ValueSourceArg = EnumArg<EnumId::ValueSource, core::ValueSource, "PyValueSource">;

}  // namespace zelkmodel::python
