// Capsule exchange of PyVariable.
#include "variable/variable.hpp"

namespace zelkmodel::python {

MethodBlock variable_capsule_block() { return {nullptr, nullptr}; }

}  // namespace zelkmodel::python
