// type_cell.hpp: a Python class whose type object is built once per process, on first use.
#pragma once

#include <Python.h>

#include <span>
#include <vector>

#include "binding/build_once.hpp"

namespace zelkmodel::python {

/// Methods and properties a source file contributes to a class declared elsewhere; both
/// arrays end with a zeroed entry (either may be nullptr).
struct MethodBlock {
  const PyMethodDef* methods;
  const PyGetSetDef* getset;
};
using BlockFn = MethodBlock (*)();

/// Holds the type object built from `spec` together with the method blocks of `blocks`;
/// `init` may add class attributes right after the build. The module is single-phase and
/// refuses a second interpreter, so one process-wide object is right.
class TypeCell {
 public:
  using Init = bool (*)(PyTypeObject*);
  TypeCell(PyType_Spec* spec, Init init = nullptr, std::span<const BlockFn> blocks = {});

  /// The type object (borrowed), or nullptr with an exception set if building failed; a
  /// failed build is tried again on the next call.
  PyTypeObject* get() {
    return type_.get([this] { return build(); });
  }

 private:
  // A new type object, or nullptr with an exception set.
  PyTypeObject* build();
  void merge_blocks();
  PyType_Spec* spec_;
  Init init_;
  std::span<const BlockFn> blocks_;
  // The merged tables: the type object points into them for the life of the process.
  std::vector<PyType_Slot> slots_;
  std::vector<PyMethodDef> methods_;
  std::vector<PyGetSetDef> getset_;
  BuildOnce<PyTypeObject> type_;
};

/// Every class of the module, exported or not, as its cell (for the typed stubs, which list
/// the classes only results give as well).
const std::vector<TypeCell*>& every_type_cell();

/// Whether `o` is exactly an instance of one of the classes of `cells` (a class that cannot
/// be built has no instances; nothing is left raised).
[[nodiscard]] inline bool of_exact_type(std::span<TypeCell> cells, PyObject* o) {
  for (TypeCell& c : cells) {
    PyTypeObject* type = c.get();
    if (type == nullptr) {
      PyErr_Clear();
      continue;
    }
    if (Py_TYPE(o) == type) return true;
  }
  return false;
}

/// Adds `value` (a new reference, stolen) to the dict of a freshly built type under `name`.
bool add_class_attribute(PyTypeObject* type, const char* name, PyObject* value);

/// Casts a method implementation to the PyCFunction slot of a PyMethodDef; the one place
/// where a function pointer is cast to PyCFunction (`slot` below casts slot functions to
/// `void*`).
template <class F>
constexpr PyCFunction as_cfunction(F* f) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

/// A type slot entry from any function pointer.
template <class F>
PyType_Slot slot(int id, F* f) {
  return {id, reinterpret_cast<void*>(f)};
}

}  // namespace zelkmodel::python
