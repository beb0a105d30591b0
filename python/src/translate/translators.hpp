// translators.hpp: the classes that translate models to and from LP and MPS text, dense QUBO
// matrices and binary-quadratic-model arrays. None has a constructor; all methods are static.
#pragma once

#include <Python.h>

namespace zelkmodel::python {

/// The class objects (borrowed), built on first use; nullptr with an exception set.
[[nodiscard]] PyTypeObject* lp_translator_type();
[[nodiscard]] PyTypeObject* mps_translator_type();
[[nodiscard]] PyTypeObject* bqm_translator_type();
[[nodiscard]] PyTypeObject* qubo_translator_type();
/// PyQubo: the read-only record that `PyQuboTranslator.from_zm` returns.
[[nodiscard]] PyTypeObject* qubo_type();

}  // namespace zelkmodel::python
