// terms.hpp: the term iterator of PyExpression.items() and the four term view classes.
#pragma once

#include <Python.h>

namespace zelkmodel::python {

/// PyExpressionIterator: yields (term view, coefficient) over a snapshot of an expression's
/// terms. Not subclassable, no constructor.
[[nodiscard]] PyTypeObject* expression_iterator_type();

/// The term views: PyConstant (the offset), PyLinear (`var`), PyQuadratic (`var_a`,
/// `var_b`) and PyHigherOrder (`vars`). Subclassable from Python, no constructor.
[[nodiscard]] PyTypeObject* constant_type();
[[nodiscard]] PyTypeObject* linear_type();
[[nodiscard]] PyTypeObject* quadratic_type();
[[nodiscard]] PyTypeObject* higher_order_type();

}  // namespace zelkmodel::python
