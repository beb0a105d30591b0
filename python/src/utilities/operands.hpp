// operands.hpp: the operand conversions of the operators (OpsOther, OtherOrTuple, PyUsize).
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "expression/content.hpp"

namespace zelkmodel::python {

/// An operand of `+`, `-`, `*`: an expression content, a variable or a number. The content
/// and the variable are borrowed from `object`, which the caller keeps alive.
struct OpsOther {
  Operand value;
  PyObject* object;

  [[nodiscard]] const PyExprContent* expr() const noexcept {
    const PyExprContent* const* e = std::get_if<const PyExprContent*>(&value);
    return e != nullptr ? *e : nullptr;
  }
  [[nodiscard]] const core::VarRef* var() const noexcept {
    const core::VarRef* const* v = std::get_if<const core::VarRef*>(&value);
    return v != nullptr ? *v : nullptr;
  }
  [[nodiscard]] std::optional<double> number() const noexcept {
    const double* c = std::get_if<double>(&value);
    return c != nullptr ? std::optional<double>(*c) : std::nullopt;
  }
};

/// The right side of `==`, `<=`, `>=`: an operand and, from a pair, a constraint name.
struct OtherOrTuple {
  OpsOther value;
  std::optional<std::string_view> name;
};

/// The operand, or nullopt with no exception left pending (the number slots drop the reason).
[[nodiscard]] std::optional<OpsOther> try_ops_other(PyObject* o);
/// The operand, or nullopt with the TypeError that names `OpsOther` and why each variant
/// failed.
[[nodiscard]] std::optional<OpsOther> ops_other(PyObject* o);

/// As `try_ops_other` for `OtherOrTuple`.
[[nodiscard]] std::optional<OtherOrTuple> try_other_or_tuple(PyObject* o);

/// The comparator of a rich-comparison code: `==`, `<=`, `>=`; nullopt for the others.
[[nodiscard]] std::optional<core::Comparator> comparator_of(int op);

/// A non-negative integer: the interpreter's integer conversion (TypeError for a float,
/// OverflowError beyond the signed 64-bit range), then ValueError "Expected a non-negative
/// number, received: {}" below zero. nullopt with the exception set.
[[nodiscard]] std::optional<std::uint64_t> py_usize(PyObject* o);
/// As `py_usize` over the whole unsigned word, 0 to 2^64 - 1 (the exponent of a variable's
/// `**`); OverflowError beyond it.
[[nodiscard]] std::optional<std::uint64_t> py_usize_word(PyObject* o);

/// A signed 64-bit integer by the interpreter's integer conversion, or nullopt with nothing
/// pending (the power slots answer NotImplemented).
[[nodiscard]] std::optional<std::int64_t> try_i64(PyObject* o);

}  // namespace zelkmodel::python
