/*
 * Builds type objects from a spec plus the method and property tables that other source files
 * contribute. Each `TypeCell` registers itself in one list on construction, and its first build
 * folds the blocks into tables the cell owns before calling `PyType_FromSpec`. A retry after a
 * failed build reuses those tables.
 */
#include "binding/type_cell.hpp"

namespace zelkmodel::python {
namespace {

const char* entry_name(const PyMethodDef& m) { return m.ml_name; }
const char* entry_name(const PyGetSetDef& g) { return g.name; }

template <class T>
void append_until_null(std::vector<T>& out, const T* table) {
  for (; table != nullptr && entry_name(*table) != nullptr; ++table) out.push_back(*table);
}

// Cells are statics of several source files, so the list is made on first use rather than in an
// order nobody controls.
std::vector<TypeCell*>& cells() {
  static std::vector<TypeCell*> all;
  return all;
}

}  // namespace

TypeCell::TypeCell(PyType_Spec* spec, Init init, std::span<const BlockFn> blocks)
    : spec_(spec), init_(init), blocks_(blocks) {
  cells().push_back(this);
}

const std::vector<TypeCell*>& every_type_cell() { return cells(); }

void TypeCell::merge_blocks() {
  for (const PyType_Slot* s = spec_->slots; s->slot != 0; ++s) {
    if (s->slot == Py_tp_methods) {
      append_until_null(methods_, static_cast<const PyMethodDef*>(s->pfunc));
    } else if (s->slot == Py_tp_getset) {
      append_until_null(getset_, static_cast<const PyGetSetDef*>(s->pfunc));
    } else {
      slots_.push_back(*s);
    }
  }
  for (BlockFn block : blocks_) {
    const MethodBlock b = block();
    append_until_null(methods_, b.methods);
    append_until_null(getset_, b.getset);
  }
  // The end markers go in before `data()` is taken, since a later `push_back` could move the array
  // and leave the slot dangling.
  methods_.push_back({});
  getset_.push_back({});
  slots_.push_back({Py_tp_methods, methods_.data()});
  slots_.push_back({Py_tp_getset, getset_.data()});
  slots_.push_back({0, nullptr});
  spec_->slots = slots_.data();
}

PyTypeObject* TypeCell::build() {
  // Merging calls no Python code, so a second build never sees the tables half merged.
  if (!blocks_.empty() && slots_.empty()) merge_blocks();
  PyObject* type = PyType_FromSpec(spec_);
  if (type == nullptr) return nullptr;
  if (init_ != nullptr && !init_(reinterpret_cast<PyTypeObject*>(type))) {
    Py_DECREF(type);
    return nullptr;
  }
  return reinterpret_cast<PyTypeObject*>(type);
}

bool add_class_attribute(PyTypeObject* type, const char* name, PyObject* value) {
  if (value == nullptr) return false;
  // Immutable types refuse setattr; the dict of a type that is being set up may be filled.
  const int rc = PyDict_SetItemString(type->tp_dict, name, value);
  // The dict holds its own reference, so the stolen one is dropped on success and failure alike.
  Py_DECREF(value);
  if (rc != 0) return false;
  // Drops the interpreter's cached attribute lookups, which a direct write to the dict bypasses.
  PyType_Modified(type);
  return true;
}

}  // namespace zelkmodel::python
