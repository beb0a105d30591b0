/*
 * Keeps a process-wide map from addresses to stub descriptions and turns its entries into Python
 * objects. `record_stub` fills the map, `zm_stub_info` picks the key that fits the kind of object
 * and hands the entry to `as_dict`, and `zm_stub_types` lists the classes of the registered cells.
 * Keys are compared as pointers, so an equal text at another address finds nothing.
 */
#include "binding/stub_info.hpp"

#include <unordered_map>

#include "binding/py_ref.hpp"
#include "binding/type_cell.hpp"

namespace zelkmodel::python {
namespace {

std::unordered_map<const void*, const StubInfo*>& registry() {
  // Built on the first call, so a static initialiser in another source file can record before this
  // file's own statics are set up.
  static std::unordered_map<const void*, const StubInfo*> r;
  return r;
}

PyObject* text_or_none(const char* s) {
  return s == nullptr ? Py_NewRef(Py_None) : PyUnicode_FromString(s);
}

PyObject* as_dict(const StubInfo& info, bool settable) {
  PyRef params = PyRef::steal(PyList_New(0));
  if (!params) return nullptr;
  for (std::size_t i = 0; i < info.num_params; ++i) {
    const StubParam& p = info.params[i];
    // `N` hands each new reference to the tuple, and a nullptr from `text_or_none` makes the whole
    // call fail with that error still set.
    PyRef item = PyRef::steal(Py_BuildValue("(sNNN)", p.name, text_or_none(p.annotation),
                                            text_or_none(p.default_text), text_or_none(p.about)));
    if (!item || PyList_Append(params.get(), item.get()) != 0) return nullptr;
  }
  PyRef overloads = PyRef::steal(PyList_New(0));
  if (!overloads) return nullptr;
  for (std::size_t i = 0; i < info.num_overloads; ++i) {
    PyRef text = PyRef::steal(PyUnicode_FromString(info.overloads[i]));
    if (!text || PyList_Append(overloads.get(), text.get()) != 0) return nullptr;
  }
  // `O` takes its own reference to the two lists, so `params` and `overloads` still release theirs
  // on return.
  return Py_BuildValue("{s:s,s:O,s:N,s:N,s:O,s:O}", "name", info.name, "params", params.get(),
                       "result", text_or_none(info.result), "doc", text_or_none(info.doc_body),
                       "settable", settable ? Py_True : Py_False, "overloads", overloads.get());
}

const StubInfo* find(const void* key) {
  const auto it = registry().find(key);
  return it == registry().end() ? nullptr : it->second;
}

}  // namespace

bool record_stub(const void* key, const StubInfo* info) noexcept {
  try {
    // `emplace` keeps the first entry when a key is recorded twice.
    registry().emplace(key, info);
  } catch (...) {  // only the stubs would lack it
  }
  return true;
}

}  // namespace zelkmodel::python

PyObject* zm_stub_info(PyObject* o) {
  using zelkmodel::python::as_dict;
  using zelkmodel::python::find;
  using zelkmodel::python::StubInfo;
  const StubInfo* info = nullptr;
  bool settable = false;
  if (PyCFunction_Check(o)) {
    // The doc pointer survives when `TypeCell` copies a method row into its merged table, whereas
    // the address of the row would not.
    info = find(reinterpret_cast<PyCFunctionObject*>(o)->m_ml->ml_doc);
  } else if (PyObject_TypeCheck(o, &PyMethodDescr_Type) ||
             PyObject_TypeCheck(o, &PyClassMethodDescr_Type)) {
    info = find(reinterpret_cast<PyMethodDescrObject*>(o)->d_method->ml_doc);
  } else if (PyObject_TypeCheck(o, &PyGetSetDescr_Type)) {
    const PyGetSetDef* def = reinterpret_cast<PyGetSetDescrObject*>(o)->d_getset;
    info = find(reinterpret_cast<const void*>(def->get));
    settable = def->set != nullptr;
  } else if (PyType_Check(o)) {
    info = find(PyType_GetSlot(reinterpret_cast<PyTypeObject*>(o), Py_tp_new));
  }
  if (info == nullptr) return Py_NewRef(Py_None);
  return as_dict(*info, settable);
}

PyObject* zm_stub_types() {
  using zelkmodel::python::PyRef;
  PyRef list = PyRef::steal(PyList_New(0));
  if (!list) return nullptr;
  for (zelkmodel::python::TypeCell* cell : zelkmodel::python::every_type_cell()) {
    // Asking the cell builds a class that nothing has used yet.
    PyTypeObject* type = cell->get();
    if (type == nullptr || PyList_Append(list.get(), reinterpret_cast<PyObject*>(type)) != 0) {
      return nullptr;
    }
  }
  return list.release();
}
