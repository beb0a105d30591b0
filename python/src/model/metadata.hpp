// metadata.hpp: PyModelMetadata, the store of Python values that travels with a model, and
// the shared handle that model objects and capsules keep to one store.
//
// The entries live in one exact `dict` made by the store: keys are exact `str` objects that
// encode as UTF-8, values the very objects that were stored, in insertion order. Every holder
// (PyModelMetadata objects, PyModel objects, capsules) keeps one strong reference to that
// dict, so a GC-aware holder visits the one dict in its tp_traverse and the collector sees
// every value exactly once, through the dict.
#pragma once

#include <Python.h>

#include <utility>

#include "binding/py_ref.hpp"

namespace zelkmodel::python {

/// A shared handle to one metadata store. Copies share the store; copying, assigning and
/// destroying need the interpreter lock (they change a Python reference count); a handle
/// destroyed on a thread ended at exit leaks its reference instead (`release_ref`).
class MetadataHandle {
 public:
  /// A new empty store. Throws `PythonErrorSet` with MemoryError pending when the dict
  /// cannot be made (the fault guard hands that error to the interpreter).
  [[nodiscard]] static MetadataHandle make();

  /// A new handle (new reference) on `store`, a dict from `object()` of another handle, for
  /// capsules. A `store` that is no exact dict is an internal fault.
  [[nodiscard]] static MetadataHandle from_object(PyObject* store);

  MetadataHandle(const MetadataHandle& other) noexcept : store_(Py_XNewRef(other.store_)) {}
  MetadataHandle(MetadataHandle&& other) noexcept : store_(std::exchange(other.store_, nullptr)) {}
  MetadataHandle& operator=(MetadataHandle other) noexcept {
    std::swap(store_, other.store_);
    return *this;
  }
  ~MetadataHandle() { release_ref(store_); }

  /// The dict holding the entries (borrowed): what a holder visits in its tp_traverse and
  /// what a capsule carries in its first word. nullptr only after `reset` or a move.
  [[nodiscard]] PyObject* object() const noexcept { return store_; }

  /// Drops this handle's reference (for a holder's tp_clear); `object()` is nullptr after.
  /// NOTE: a holder need not call it to break cycles: every cycle through a holder runs
  /// through the store's dict, which the collector clears itself.
  void reset() noexcept { Py_CLEAR(store_); }

 private:
  explicit MetadataHandle(PyObject* store) noexcept : store_(store) {}
  PyObject* store_;  // strong reference to an exact dict
};

/// The class PyModelMetadata (borrowed), built on first use; nullptr with an exception set
/// if building failed. Subclassable from Python.
[[nodiscard]] PyTypeObject* metadata_type();

/// A new PyModelMetadata over `h` (sharing its store), or nullptr with an exception set.
[[nodiscard]] PyObject* new_metadata(MetadataHandle h);

/// The handle of `o` when it is a PyModelMetadata or an instance of a subclass, else nullptr
/// (nothing raised). The pointer lives as long as `o`.
[[nodiscard]] const MetadataHandle* metadata_handle(PyObject* o);

}  // namespace zelkmodel::python
