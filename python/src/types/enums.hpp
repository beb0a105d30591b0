// enums.hpp: the Python enumeration classes (PyVtype, PySense, ...) and their conversions.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>

namespace zelkmodel::python {

/// The enumeration classes, in module order.
enum class EnumId : std::uint8_t { ValueSource, Vtype, Sense, Ctype, Comparator, TranslationTarget };

/// The class object (borrowed), built on first use; nullptr with an exception set on failure.
[[nodiscard]] PyTypeObject* enum_type(EnumId id);

/// A new instance holding `value` (the member's position), or nullptr with an exception set.
[[nodiscard]] PyObject* new_enum(EnumId id, std::uint8_t value);

/// The member of `object` if it is an instance of the class, else nullopt (nothing raised).
[[nodiscard]] std::optional<std::uint8_t> enum_value(EnumId id, PyObject* object);

/// An argument that must be an instance of the class: nullopt with TypeError
/// "argument '{param}': ..." otherwise (an int or a member of another class included).
[[nodiscard]] std::optional<std::uint8_t> arg_enum(EnumId id, const char* param,
                                                   PyObject* object);

}  // namespace zelkmodel::python
