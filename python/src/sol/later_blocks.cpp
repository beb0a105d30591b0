// The method blocks of PySolution that are still empty: the static creation methods,
// statistics and aggregation, column editing and filtering. Each is replaced by its own file.
#include "sol/solution.hpp"

namespace zelkmodel::python {

MethodBlock solution_creation_block() { return {nullptr, nullptr}; }
MethodBlock solution_convenience_block() { return {nullptr, nullptr}; }
MethodBlock solution_modification_block() { return {nullptr, nullptr}; }
MethodBlock solution_filter_block() { return {nullptr, nullptr}; }

}  // namespace zelkmodel::python
