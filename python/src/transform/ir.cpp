// The class PyIR: read-only properties that copy out of one run record.
#include "transform/ir.hpp"

#include <utility>

#include "binding/args.hpp"
#include "binding/containers.hpp"
#include "binding/entry.hpp"
#include "binding/type_cell.hpp"
#include "model/model.hpp"
#include "transform/cache.hpp"
#include "transform/log.hpp"
#include "transform/py_object.hpp"

namespace zelkmodel::python {
namespace {

using transform::IR;

// The copy shares the environment of the record's model.
constexpr auto kModel = property<IrHold>("model").returns("PyModel");
PyObject* ir_model(const IR& ir) { return new_model(core::Model(ir.model)); }

constexpr auto kCache = property<IrHold>("cache").returns("PyAnalysisCache");
// The caller gets a clone, so entries added to or removed from the returned cache do not reach the
// record.
PyObject* ir_cache(const IR& ir) { return new_analysis_cache(ir.cache.clone_attached()); }

constexpr auto kExecutionLog = property<IrHold>("execution_log").returns("list[PyLogElement]");
PyObject* ir_execution_log(const IR& ir) {
  // Each read builds a new list with new element objects, so reordering or trimming it leaves the
  // log untouched.
  return list_of(ir.execution_log.elements(), new_log_element);
}

int ir_traverse(PyObject* self, visitproc visit, void* arg) {
  Py_VISIT(Py_TYPE(self));
  // The result has to be passed on: a nonzero value from `visit` means that the traversal must
  // stop.
  return visit_cache_objects(as_held<IR>(self)->value.cache, visit, arg);
}

// Drops the cache entries (the only Python objects a record holds) to break cycles.
int ir_clear(PyObject* self) {
  HeldValue<IR>* held = as_held<IR>(self);
  // A reader may be copying from the cache at this moment, so a held record is left alone.
  if (!held->hold.free()) return 0;
  // The record has an empty cache before the old entries are destroyed on return, so finalisers
  // run by them never meet a half-cleared cache.
  const transform::AnalysisCache dropped = std::exchange(held->value.cache, {});
  return 0;
}

void ir_dealloc(PyObject* self) {
  // Must precede the destruction of the record, which can release Python objects and so start a
  // collection.
  PyObject_GC_UnTrack(self);
  held_dealloc<IR>(self);
}

PyGetSetDef ir_getset[] = {
    prop<kModel, ir_model>(),
    prop<kCache, ir_cache>(),
    prop<kExecutionLog, ir_execution_log>(),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot ir_slots[] = {
    slot(Py_tp_dealloc, ir_dealloc),
    slot(Py_tp_traverse, ir_traverse),
    slot(Py_tp_clear, slot_entry<SelfObject, ir_clear>),
    {Py_tp_getset, ir_getset},
    {0, nullptr},
};

// Tracked by the collector because cache entries can be Python objects that lead back to this
// record. Instances come from new_ir alone, as Python code may not construct one.
PyType_Spec ir_spec = {
    .name = "builtins.PyIR",
    .basicsize = sizeof(Held<IR>),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_HAVE_GC |
             Py_TPFLAGS_DISALLOW_INSTANTIATION,
    .slots = ir_slots,
};

TypeCell ir_cell{&ir_spec};

}  // namespace

PyTypeObject* ir_type() { return ir_cell.get(); }

// Takes the record by value and moves it in; a caller that still needs its own must pass a copy.
PyObject* new_ir(IR ir) { return new_held<IR>(ir_type(), std::move(ir)); }

}  // namespace zelkmodel::python
