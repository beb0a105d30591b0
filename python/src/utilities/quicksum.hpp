// quicksum.hpp: the module function that sums many items into one expression in place.
#pragma once

#include <Python.h>

namespace zelkmodel::python {

/// The method definition of `quicksum(iterable, start=None)` for the module body.
[[nodiscard]] PyMethodDef* quicksum_def();

}  // namespace zelkmodel::python
