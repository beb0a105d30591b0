// Term iteration of PyExpression: the iterator and the term view classes.
#include "expression/expression.hpp"

namespace zelkmodel::python {

MethodBlock expression_items_block() { return {nullptr, nullptr}; }

}  // namespace zelkmodel::python
