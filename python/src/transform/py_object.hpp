// py_object.hpp: Python objects inside native analysis caches (the `Py` element kind): the
// transform component holds them as opaque objects whose handles this layer supplies; a
// handle attaches to the interpreter when it must.
//
//   transform::OpaqueObject ref = py_object_ref(PyRef::borrow(obj));  // one more reference
//   PyObject* same = py_object_of(ref);                               // borrowed: obj
#pragma once

#include <Python.h>

#include "binding/py_ref.hpp"
#include "zelkmodel/transform/analysis_cache.hpp"
#include "zelkmodel/transform/opaque_object.hpp"

namespace zelkmodel::python {

/// A cache reference taking over `object` (not null). The interpreter lock is held.
[[nodiscard]] transform::OpaqueObject py_object_ref(PyRef object);

/// The object behind `ref` (borrowed; lives as long as `ref`), or nullptr for a handle that
/// this layer did not make.
[[nodiscard]] PyObject* py_object_of(const transform::OpaqueObject& ref) noexcept;

/// tp_traverse help: visits every Python object held by the entries and the history of
/// `cache`; returns the first non-zero result of `visit`.
int visit_cache_objects(const transform::AnalysisCache& cache, visitproc visit, void* arg);

}  // namespace zelkmodel::python
