// expression.hpp: PyExpression, the Python handle of an expression content.
#pragma once

#include <Python.h>

#include <optional>
#include <utility>

#include "binding/args.hpp"
#include "binding/hold.hpp"
#include "binding/type_cell.hpp"
#include "expression/content.hpp"

namespace zelkmodel::python {

[[nodiscard]] PyTypeObject* expression_type();

/// Whether `o` is a PyExpression (its layout is `Held<PyExprContent>`).
[[nodiscard]] bool is_expression(PyObject* o);

/// Why the expression variant `{field}` of a union refused `o` (`take_field_error`): held
/// exclusively by an in-place operator when it is a PyExpression, else of another class.
[[nodiscard]] std::optional<Reason> expression_refusal(PyObject* o, const char* field);

/// A new PyExpression over a new standalone content holding `e`.
[[nodiscard]] PyObject* new_expression(core::Expression e);
/// A new PyExpression sharing `content`.
[[nodiscard]] PyObject* new_expression(PyExprContent content);
/// A new PyExpression from a core result; raises its error.
[[nodiscard]] PyObject* new_expression(Result<core::Expression> e);
/// A new PyExpression over a new standalone content holding what `make()` returns, made in
/// place: for the operators whose results are made by the million.
template <class Make>
[[nodiscard]] PyObject* new_expression_made(Make&& make) {
  return new_held<PyExprContent>(expression_type(), ExprCell::make_with(std::forward<Make>(make)));
}

/// The method blocks of PyExpression beyond construction, operators and text: queries,
/// equalities, evaluation and substitution; term iteration; encoding and capsules.
MethodBlock expression_query_block();
MethodBlock expression_items_block();
MethodBlock expression_encoding_block();

}  // namespace zelkmodel::python
