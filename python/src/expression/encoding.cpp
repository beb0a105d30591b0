// Encoding, decoding and capsule exchange of PyExpression.
#include "expression/expression.hpp"

namespace zelkmodel::python {

MethodBlock expression_encoding_block() { return {nullptr, nullptr}; }

}  // namespace zelkmodel::python
