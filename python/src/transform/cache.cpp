// The class PyAnalysisCache: an immutable cache read by subscription.
#include "transform/cache.hpp"

#include <string_view>
#include <utility>

#include "binding/args.hpp"
#include "binding/entry.hpp"
#include "binding/type_cell.hpp"
#include "transform/cache_values.hpp"
#include "transform/py_object.hpp"

namespace zelkmodel::python {
namespace {

using transform::AnalysisCache;

constexpr auto kNew = constructor("PyAnalysisCache");
PyObject* cache_new(PyTypeObject*) { return new_analysis_cache(AnalysisCache()); }

// cache[key]: the entry's Python value, or None without an entry.
constexpr auto kKey = arg<Str>("key");
PyObject* cache_subscript(const AnalysisCache& cache, PyObject* key) {
  const std::optional<std::string_view> name = slot_arg<kKey>(key);
  if (!name) return nullptr;
  const transform::AnalysisCacheElement* element = cache.get(*name);
  if (element == nullptr) Py_RETURN_NONE;
  return cache_element_to_py(*element);
}

int cache_traverse(PyObject* self, visitproc visit, void* arg) {
  Py_VISIT(Py_TYPE(self));
  return visit_cache_objects(as_held<AnalysisCache>(self)->value, visit, arg);
}

// Drops the entries (and with them the Python objects they hold) to break cycles.
int cache_clear(PyObject* self) {
  HeldValue<AnalysisCache>* held = as_held<AnalysisCache>(self);
  if (!held->hold.free()) return 0;
  // Moved out first: finalisers that run while the entries go see an empty cache.
  const AnalysisCache dropped = std::exchange(held->value, AnalysisCache());
  return 0;
}

void cache_dealloc(PyObject* self) {
  PyObject_GC_UnTrack(self);
  held_dealloc<AnalysisCache>(self);
}

PyType_Slot cache_slots[] = {
    doc_slot<kNew>(),
    new_slot<kNew, cache_new>(),
    slot(Py_tp_dealloc, cache_dealloc),
    slot(Py_tp_traverse, cache_traverse),
    slot(Py_tp_clear, slot_entry<SelfObject, cache_clear>),
    slot(Py_mp_subscript, slot_entry<CacheHold, cache_subscript>),
    {0, nullptr},
};

PyType_Spec cache_spec = {
    .name = "builtins.PyAnalysisCache",
    .basicsize = sizeof(Held<AnalysisCache>),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_HAVE_GC,
    .slots = cache_slots,
};

TypeCell cache_cell{&cache_spec};

}  // namespace

PyTypeObject* analysis_cache_type() { return cache_cell.get(); }

PyObject* new_analysis_cache(AnalysisCache cache) {
  return new_held<AnalysisCache>(analysis_cache_type(), std::move(cache));
}

bool is_analysis_cache(PyObject* o) {
  PyTypeObject* type = analysis_cache_type();
  return type != nullptr && Py_TYPE(o) == type;
}

}  // namespace zelkmodel::python
