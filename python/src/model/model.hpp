// model.hpp: PyModel, the Python handle of a model and its metadata.
#pragma once

#include <Python.h>

#include <optional>

#include "binding/converter.hpp"
#include "binding/type_cell.hpp"
#include "expression/content.hpp"
#include "model/metadata.hpp"

namespace zelkmodel::python {

/// What a PyModel holds: the shared model (also reached through the objective and
/// constraints views and capsules) and the metadata store of the Python object.
struct PyModelContent {
  ModelCell model;
  MetadataHandle metadata;
};

[[nodiscard]] PyTypeObject* model_type();

/// A new PyModel over `m` in a new cell, with new empty metadata (how every model made in
/// native code reaches Python).
[[nodiscard]] PyObject* new_model(core::Model m);
/// A new PyModel sharing both handles of `content`.
[[nodiscard]] PyObject* new_model(PyModelContent content);

/// The content of a PyModel, or nullptr when `o` is none.
[[nodiscard]] const PyModelContent* model_content(PyObject* o);

/// The copy rule of methods that take a model by value: a new model (name, objective,
/// constraints and sense copied, environment shared) with new empty metadata.
[[nodiscard]] PyModelContent copy_model(const PyModelContent& source);

/// A PyModel argument held shared for the call; TypeError "argument '{param}': ..." for
/// another object, or RuntimeError when the object is held exclusively.
using ModelArg = HeldArg<PyModelContent, model_type, "PyModel">;

/// A PyModel argument taken by value: the copy rule applied under a short shared hold of the
/// object; refused as `ModelArg`.
using ModelCopyArg = HeldArg<PyModelContent, model_type, "PyModel", copy_model>;

/// The method blocks of PyModel: operations; persistence, identity and text.
MethodBlock model_operations_block();
MethodBlock model_persistence_block();
/// The bodies of the hash and text slots of PyModel (with the persistence methods).
Py_hash_t model_hash(const PyModelContent& c);
PyObject* model_text(const PyModelContent& c);
PyObject* model_debug_text(const PyModelContent& c);

}  // namespace zelkmodel::python
