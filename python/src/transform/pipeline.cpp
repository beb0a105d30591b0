// The class PyPipeline: a native pipeline of steps made from Python objects.
#include "transform/pipeline.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/containers.hpp"
#include "binding/entry.hpp"
#include "binding/exceptions.hpp"
#include "binding/hold.hpp"
#include "binding/kept_exception.hpp"
#include "binding/result_to_py.hpp"
#include "binding/type_cell.hpp"
#include "transform/adapters.hpp"
#include "transform/pass.hpp"
#include "transform/unsendable.hpp"

namespace zelkmodel::python {
namespace {

using transform::Pipeline;

// The holds and the deallocator take this text as a template argument by reference, which needs a
// named array with static storage; it opens their wrong-thread messages.
constexpr char kPath[] = "zelkmodel_python::transform::pipeline::PyPipeline";

using PipelineState = ThreadBound<Pipeline>;

using Reading = OwnerHold<PipelineState, false, kPath>;
using Changing = OwnerHold<PipelineState, true, kPath>;

// The result points into `state`, so it is good only while the caller's hold lasts. Null comes
// with the RuntimeError already set, so callers just return their own failure value.
Pipeline* live(PipelineState& state) {
  if (state.value) return &*state.value;
  raise(PyExc_RuntimeError, "the pipeline was cleared by the garbage collector");
  return nullptr;
}

// `F(pipeline)` unless the garbage collector cleared it.
template <auto F>
auto on_live(PipelineState& state) -> decltype(F(std::declval<Pipeline&>())) {
  Pipeline* p = live(state);
  // The failure value follows the result type of `F`: the length slot returns a Py_ssize_t and the
  // others a PyObject*, and CPython expects a different error mark from each.
  if (p == nullptr) return failure_value<decltype(F(*p))>();
  return F(*p);
}

// ---- construction ------------------------------------------------------------------------

constexpr auto kNew =
    constructor("PyPipeline", arg<PassesArg>("passes"), opt<OrNone<Str>>("name", "None"));
PyObject* pipeline_new(PyTypeObject* type, const std::vector<PyPass>& passes,
                       std::optional<std::string_view> name) {
  std::optional<std::vector<transform::Pass>> steps = native_steps(passes);
  if (!steps) return nullptr;
  // The name arrives as a view of text owned elsewhere, so it is copied into a string that the
  // pipeline can keep.
  Result<Pipeline> pipeline = Pipeline::create(std::move(*steps), std::optional<std::string>(name));
  if (!pipeline) return error_to_exception(pipeline.error());
  // `type` may be a Python subclass: its instance gets this layout plus its own fields.
  return new_held<PipelineState>(type, std::move(*pipeline));
}

// ---- methods -----------------------------------------------------------------------------

constexpr auto kAdd = method<Changing>("add", arg<PassArg>("pass")).returns("None");
// Takes the state instead of going through `on_live`, which passes on no further argument. The
// liveness check comes first, so a cleared pipeline is reported before the pass is converted.
PyObject* pipeline_add_method(PipelineState& state, const PyPass& pass) {
  Pipeline* p = live(state);
  if (p == nullptr) return nullptr;
  std::optional<transform::Pass> step = pass_into_native(pass);
  if (!step) return nullptr;
  if (Status added = p->add(std::move(*step)); !added) return error_to_exception(added.error());
  Py_RETURN_NONE;
}

constexpr auto kClear = method<Changing>("clear").returns("None");
// Unlike the collector's tp_clear, which empties the optional around the pipeline, this keeps the
// pipeline in place, so later calls still get past `live`.
PyObject* pipeline_clear_method(Pipeline& p) {
  if (Status cleared = p.clear(); !cleared) return error_to_exception(cleared.error());
  Py_RETURN_NONE;
}

// ---- properties and slots ----------------------------------------------------------------

Py_ssize_t pipeline_length(const Pipeline& p) { return static_cast<Py_ssize_t>(p.steps().size()); }

constexpr auto kName = property<Reading>("name").returns("str");
PyObject* pipeline_name(const Pipeline& p) { return result_to_py(p.name(), py_text); }

constexpr auto kPasses = property<Reading>("passes").returns(
    "list[PyTransformationPass | PyAnalysisPass | PyMetaAnalysisPass | PyIfElsePass | PyPipeline]");
PyObject* pipeline_passes(const Pipeline& p) { return steps_to_py(p.steps()); }

constexpr auto kRequires = property<Reading>("requires").returns("list[str]");
PyObject* pipeline_requires(const Pipeline& p) { return list_of(p.required(), py_text); }

constexpr auto kSatisfies = property<Reading>("satisfies").returns("set[str]");
PyObject* pipeline_satisfies(const Pipeline& p) {
  const Result<transform::NameSet> satisfied = p.satisfies();
  if (!satisfied) return error_to_exception(satisfied.error());
  // The reference owns the set until `release`, so each early return below frees a partly filled
  // one.
  PyRef set = PyRef::steal(PySet_New(nullptr));
  if (!set) return nullptr;
  for (const std::string& name : *satisfied) {
    const PyRef item = PyRef::steal(py_text(name));
    // PySet_Add takes its own reference, so `item` drops the one it holds at the end of each
    // round. A failed text conversion or insertion leaves its exception set.
    if (!item || PySet_Add(set.get(), item.get()) != 0) return nullptr;
  }
  return set.release();
}

PyObject* pipeline_str(const Pipeline& p) {
  return result_to_py(transform::pipeline_text(p), py_text);
}

PyObject* pipeline_repr(const Pipeline& p) { return py_text(p.debug()); }

// ---- life cycle --------------------------------------------------------------------------

int pipeline_traverse(PyObject* self, visitproc visit, void* arg) {
  // Instances of a heap type own a reference to their type, which the deallocator gives back; the
  // collector must see it to find cycles through the class.
  Py_VISIT(Py_TYPE(self));
  // Read without a hold or thread check: a collection can start on another thread or in the middle
  // of a call, and a traverse function has no way to raise.
  const std::optional<Pipeline>& p = as_held<PipelineState>(self)->value.value;
  if (!p) return 0;
  for (const transform::Pass& step : p->steps()) {
    // A non-zero result is the visitor's request to stop and has to be returned unchanged.
    if (const int rc = visit_step_objects(step, visit, arg); rc != 0) return rc;
  }
  return 0;
}

// ---- tables ------------------------------------------------------------------------------

PyMethodDef pipeline_methods[] = {
    def<kAdd, pipeline_add_method>(),
    def<kClear, on_live<pipeline_clear_method>>(),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef pipeline_getset[] = {
    prop<kName, on_live<pipeline_name>>(),         prop<kPasses, on_live<pipeline_passes>>(),
    prop<kRequires, on_live<pipeline_requires>>(), prop<kSatisfies, on_live<pipeline_satisfies>>(),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The str, repr and length entries take a shared hold and then check for a cleared pipeline. The
// length also decides truth in Python: with no steps, `bool(pipeline)` is False unless a subclass
// overrides it.
PyType_Slot pipeline_slots[] = {
    doc_slot<kNew>(),
    new_slot<kNew, pipeline_new>(),
    slot(Py_tp_dealloc, (dealloc_thread_bound<Pipeline, kPath>)),
    slot(Py_tp_traverse, pipeline_traverse),
    slot(Py_tp_clear, clear_thread_bound<Pipeline>),
    slot(Py_tp_str, slot_entry<Reading, on_live<pipeline_str>>),
    slot(Py_tp_repr, slot_entry<Reading, on_live<pipeline_repr>>),
    slot(Py_mp_length, slot_entry<Reading, on_live<pipeline_length>>),
    {Py_tp_methods, pipeline_methods},
    {Py_tp_getset, pipeline_getset},
    {0, nullptr},
};

// The size covers the hold as well as the state. The GC flag requires the traverse slot above,
// BASETYPE admits Python subclasses, and IMMUTABLETYPE blocks setting attributes on the class
// itself.
PyType_Spec pipeline_spec = {
    .name = "builtins.PyPipeline",
    .basicsize = sizeof(Held<PipelineState>),
    .itemsize = 0,
    .flags =
        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_IMMUTABLETYPE,
    .slots = pipeline_slots,
};

TypeCell pipeline_cell{&pipeline_spec};

}  // namespace

PyTypeObject* pipeline_type() { return pipeline_cell.get(); }

bool is_pipeline(PyObject* o) {
  PyTypeObject* type = pipeline_type();
  if (type == nullptr) {
    // Callers use this as a plain test, so the error from building the class is dropped; without
    // the class, no object can be an instance of it.
    PyErr_Clear();
    return false;
  }
  return PyObject_TypeCheck(o, type) != 0;
}

PyObject* new_pipeline(Pipeline pipeline) {
  return new_held<PipelineState>(pipeline_type(), std::move(pipeline));
}

std::optional<Pipeline> pipeline_snapshot(PyObject* o) {
  if (!is_pipeline(o)) return cast_error(o, "PyPipeline"), std::nullopt;
  // The hold checks the thread before the value is touched, and it outlives the copy made by the
  // last return, so the pipeline cannot change halfway through.
  const Reading hold(o);
  if (!hold) return std::nullopt;
  const Pipeline* p = live(*hold);
  if (p == nullptr) return std::nullopt;
  return *p;
}

namespace {

// `f(pipeline)` on the pipeline of `o`, held exclusively; a failure to reach it is kept.
template <class F>
Status with_pipeline_held(PyObject* o, F&& f) {
  // The caller gets a Status, not a null object, so the pending Python exception is put aside and
  // the returned error stands for it. Errors from `f` itself pass through untouched.
  if (!is_pipeline(o)) return cast_error(o, "PyPipeline"), std::unexpected(keep_pending_error());
  const Changing hold(o);
  if (!hold) return std::unexpected(keep_pending_error());
  Pipeline* p = live(*hold);
  if (p == nullptr) return std::unexpected(keep_pending_error());
  return f(*p);
}

}  // namespace

Status pipeline_add(PyObject* o, transform::Pass step) {
  // `step` is captured by reference and moved only once the pipeline is reached; on an earlier
  // failure it is simply destroyed with the parameter.
  return with_pipeline_held(o, [&](Pipeline& p) { return p.add(std::move(step)); });
}

Status pipeline_clear(PyObject* o) {
  return with_pipeline_held(o, [](Pipeline& p) { return p.clear(); });
}

}  // namespace zelkmodel::python
