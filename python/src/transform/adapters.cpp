// The adapters of passes written in Python, and the conversions between pass values and
// native steps.
#include "transform/adapters.hpp"

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "binding/args.hpp"
#include "binding/caller_code.hpp"
#include "binding/exceptions.hpp"
#include "binding/fault_guard.hpp"
#include "binding/hold.hpp"
#include "binding/protocols.hpp"
#include "binding/sequence.hpp"
#include "model/model.hpp"
#include "sol/solution.hpp"
#include "transform/cache.hpp"
#include "transform/cache_values.hpp"
#include "transform/callback.hpp"
#include "transform/extract.hpp"
#include "transform/ifelse.hpp"
#include "transform/interfaces/outcome.hpp"
#include "transform/interfaces/pass_bases.hpp"
#include "transform/pass.hpp"
#include "transform/pipeline.hpp"
#include "transform/py_object.hpp"

namespace zelkmodel::python {
namespace {

using transform::ActionType;
using transform::AnalysisCache;
using transform::AnalysisCacheElement;
using transform::Overloaded;
using transform::Pass;

// ---- reading the attributes of a pass object ---------------------------------------------

// The text of a str, or the kept error of a failed conversion (a lone surrogate).
Result<std::string> utf8(PyObject* s) {
  // The UTF-8 buffer belongs to the str object, so the text is copied out before the caller drops
  // its reference. Passing the size along keeps a text with an embedded null character whole.
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(s, &size);
  if (data == nullptr) return std::unexpected(keep_pending_error());
  return std::string(data, static_cast<std::size_t>(size));
}

// The core may call this from code that knows nothing of the interpreter lock, so it is taken
// here. The guard is declared before the references: destruction runs in reverse, and they are
// released while the lock is still held. A value that is not a str raises a cast error, which is
// rewrapped to name the attribute and then kept for the entry point.
Result<std::string> read_name(PyObject* o) {
  const GilGuard gil;
  const PyRef value = PyRef::steal(attribute_of(o, "name"));
  if (!value) return std::unexpected(keep_pending_error());
  if (!PyUnicode_Check(value.get())) {
    cast_error(value.get(), "PyString");
    rewrap_attribute_error("name");
    return std::unexpected(keep_pending_error());
  }
  return utf8(value.get());
}

// Reads the attribute in full or not at all: the first item that is not a str, or fails to
// convert, ends the read with an error and the names gathered so far are dropped. An empty
// sequence gives an empty list, and duplicates stay in their order.
Result<std::vector<std::string>> read_names(PyObject* o, const char* attr) {
  const GilGuard gil;
  const PyRef value = PyRef::steal(attribute_of(o, attr));
  if (!value) return std::unexpected(keep_pending_error());
  if (!check_sequence(value.get())) {
    rewrap_attribute_error(attr);
    return std::unexpected(keep_pending_error());
  }
  const PyRef it = PyRef::steal(iter_of(value.get()));
  if (!it) return std::unexpected(keep_pending_error());
  std::vector<std::string> names;
  CallerItems items(it.get());
  while (const PyRef item = PyRef::steal(items.next())) {
    if (!PyUnicode_Check(item.get())) {
      cast_error(item.get(), "PyString");
      rewrap_attribute_error(attr);
      return std::unexpected(keep_pending_error());
    }
    Result<std::string> name = utf8(item.get());
    // `utf8` has already kept the Python exception, so its error is only passed on; keeping again
    // here would find nothing pending.
    if (!name) return std::unexpected(std::move(name.error()));
    names.push_back(std::move(*name));
  }
  // `next` gives null both at the end of the items and when the iterator raises, so only the
  // pending exception tells a complete list from one cut short.
  if (PyErr_Occurred()) return std::unexpected(keep_pending_error());
  return names;
}

// Calls `o._run(a, b)` (or another method); a new reference or nullptr with the error set.
PyObject* call_method(PyObject* o, const char* method, PyObject* a, PyObject* b) {
  // The method is looked up on the object at each call, so one replaced since the last call takes
  // effect. A failed lookup and an exception from the call itself look the same to the caller:
  // null with the error set.
  const PyRef bound = PyRef::steal(attribute_of(o, method));
  if (!bound) return nullptr;
  return call_of(bound.get(), {a, b});
}

// A new PyAnalysisCache over a copy of `cache`, its Py elements sharing their objects.
PyRef cache_object(const AnalysisCache& cache) {
  return PyRef::steal(new_analysis_cache(cache.clone_attached()));
}

// ---- pipelines nested in themselves ----------------------------------------------------

// A pipeline may contain itself (a PyPipeline added to a pipeline it holds): running or
// rendering it would recurse without end. Nesting is bounded well below what the stack
// can take.
constexpr int kMaxPipelineDepth = 256;
// Counted per thread, as each thread has its own stack; a deep run on one thread takes nothing
// from the limit of another. Running, mapping back and rendering share this one count.
thread_local int pipeline_depth = 0;

class DepthGuard {
 public:
  // With a limit of 256, the guard that finds 255 enters and makes it 256; the next one nested
  // inside it finds 256, leaves the count alone and raises RecursionError. The caller must test
  // the guard and return, since a constructor has no other way to report the refusal.
  DepthGuard() noexcept : entered_(pipeline_depth < kMaxPipelineDepth) {
    if (entered_) {
      ++pipeline_depth;
    } else {
      raise(PyExc_RecursionError, "pipelines nested too deeply (does a pipeline contain itself?)");
    }
  }
  // A copy would lower the count a second time on destruction, for a level that was entered once.
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  ~DepthGuard() {
    // A refused guard never raised the count, so lowering it here would let later nesting go past
    // the limit.
    if (entered_) --pipeline_depth;
  }
  explicit operator bool() const noexcept { return entered_; }

 private:
  bool entered_;
};

// The pass error of `pass` for the pending exception, which it carries as its origin: what
// the pass's Python code raised reaches the caller as the cause of the module's error.
template <class Pass>
ZelkModelError pending_error(const Pass& pass) {
  return error_of_pending([&pass](const std::string& text) { return pass.pass_error(text); });
}

}  // namespace

// ---- the shared part -----------------------------------------------------------------------

PyObjectHolder::PyObjectHolder(PyRef object) : object_(py_object_ref(std::move(object))) {}

PyObject* PyObjectHolder::object() const noexcept { return py_object_of(object_); }

template <class Interface, class Self>
std::string PyAdapter<Interface, Self>::debug() const {
  return debug_object(this->object());
}

// `this->` is required here: `object` comes from a base class that depends on the template
// parameters, and a plain name is not looked up there.
template <class Interface, class Self>
Result<std::string> PyPassAdapter<Interface, Self>::name() const {
  return read_name(this->object());
}

template <class Interface, class Self>
Result<std::vector<std::string>> PyPassAdapter<Interface, Self>::requirements() const {
  return read_names(this->object(), "requires");
}

// The member templates are defined in this source file, so these instantiations supply them to the
// other sources that use the adapters. The pipeline adapter appears only under PyAdapter, because
// it reads its name and requirements from a snapshot and not from attributes. A new kind of
// adapter needs its own line here.
template class PyAdapter<transform::TransformationPass, PyTransformationPassAdapter>;
template class PyAdapter<transform::AnalysisPass, PyAnalysisPassAdapter>;
template class PyAdapter<transform::MetaAnalysisPass, PyMetaAnalysisPassAdapter>;
template class PyAdapter<transform::AbstractPipeline, PyPipelineAdapter>;
template class PyPassAdapter<transform::TransformationPass, PyTransformationPassAdapter>;
template class PyPassAdapter<transform::AnalysisPass, PyAnalysisPassAdapter>;
template class PyPassAdapter<transform::MetaAnalysisPass, PyMetaAnalysisPassAdapter>;

// ---- PyTransformationPassAdapter ---------------------------------------------------------

Result<std::vector<std::string>> PyTransformationPassAdapter::invalidates() const {
  return read_names(object(), "invalidates");
}

Result<transform::TransformationOutcome> PyTransformationPassAdapter::run(
    core::Model model, const AnalysisCache& cache) const {
  const GilGuard gil;
  // Only the extracted value outlives the block: the references to the model, the cache and the
  // result object are released before the outcome is checked and converted. Each failure inside
  // the block leaves a Python exception pending, which becomes the origin of this pass's error.
  std::optional<OutcomeValue> value;
  {
    const PyRef py_model = PyRef::steal(new_model(std::move(model)));
    if (!py_model) return std::unexpected(pending_error(*this));
    const PyRef py_cache = cache_object(cache);
    if (!py_cache) return std::unexpected(pending_error(*this));
    const PyRef result =
        PyRef::steal(call_method(object(), "_run", py_model.get(), py_cache.get()));
    if (!result) return std::unexpected(pending_error(*this));
    value = extract_outcome(result.get());
    if (!value) return std::unexpected(pending_error(*this));
  }
  // The engine takes no other action from a transformation; a pass written in Python that
  // reports one made a mistake, which is its own error rather than an internal fault.
  if (value->action != ActionType::DidTransform && value->action != ActionType::DidNothing) {
    return std::unexpected(pass_error("unexpected action type " +
                                      std::string(transform::text(value->action)) +
                                      ": a transformation reports DidTransform or DidNothing"));
  }
  return outcome_into_native(std::move(*value));
}

Result<core::Solution> PyTransformationPassAdapter::backwards(core::Solution solution,
                                                              const AnalysisCache& cache) const {
  const GilGuard gil;
  // Holds a second handle to the content of the returned solution, so that it survives when the
  // Python object goes away at the end of the block.
  std::optional<SolutionCell> mapped;
  {
    // Every Python reference made here is gone by the end of this block, so that the check
    // below sees only what the pass kept.
    const PyRef py_solution = PyRef::steal(new_solution(std::move(solution)));
    if (!py_solution) return std::unexpected(pending_error(*this));
    const PyRef py_cache = cache_object(cache);
    if (!py_cache) return std::unexpected(pending_error(*this));
    const PyRef result =
        PyRef::steal(call_method(object(), "_backwards", py_solution.get(), py_cache.get()));
    if (!result) return std::unexpected(pending_error(*this));
    // The lookup can fail with or without an exception of its own. The cast error is raised only
    // when none is pending, so that the first cause is not overwritten.
    if (solution_cell(result.get()) == nullptr) {
      if (!PyErr_Occurred()) cast_as_error(result.get(), "PySolution");
      return std::unexpected(pending_error(*this));
    }
    // Declared after `result`, so the hold is released before the reference that keeps the held
    // object alive.
    const SolutionHold hold(result.get());
    if (!hold) {
      SolutionHold::refused();
      return std::unexpected(pending_error(*this));
    }
    mapped = *hold;
  }
  // A pass that returns the very solution it was given succeeds: both references to it ended with
  // the block, and `mapped` is the last handle. If the pass also stored that object, say as
  // `self.last`, the object still shares the content, and moving it out below would empty the
  // solution the pass kept.
  if (!mapped->unique()) {
    return std::unexpected(pass_error("Solution reference leaked out of backwards scope."));
  }
  return std::move(*mapped->write());
}

// ---- PyAnalysisPassAdapter ---------------------------------------------------------------

Result<std::optional<AnalysisCacheElement>> PyAnalysisPassAdapter::run(
    const core::Model& model, const AnalysisCache& cache) const {
  const GilGuard gil;
  // The model arrives by const reference and the caller goes on using it, so it is copied here,
  // whereas the transformation's `run` owns its model and moves it in.
  const PyRef py_model = PyRef::steal(new_model(core::Model(model)));
  if (!py_model) return std::unexpected(pending_error(*this));
  const PyRef py_cache = cache_object(cache);
  if (!py_cache) return std::unexpected(pending_error(*this));
  PyRef result = PyRef::steal(call_method(object(), "_run", py_model.get(), py_cache.get()));
  if (!result) return std::unexpected(pending_error(*this));
  // None is a success without a cache element, which is why the return type nests an optional
  // inside the result; a failure takes the error side instead.
  if (result.get() == Py_None) return std::nullopt;
  std::optional<AnalysisCacheElement> element = cache_element_from_py(std::move(result));
  if (!element) return std::unexpected(pass_error("the result could not be read"));
  return element;
}

// ---- PyMetaAnalysisPassAdapter -----------------------------------------------------------

Result<std::optional<AnalysisCacheElement>> PyMetaAnalysisPassAdapter::run(
    std::span<const Pass> steps, const AnalysisCache& cache) const {
  const GilGuard gil;
  // A native step with no Python object behind it cannot be put in the list. The TypeError raised
  // for it becomes this pass's error, and `_run` is not called at all.
  const PyRef py_steps = PyRef::steal(steps_to_py(steps));
  if (!py_steps) return std::unexpected(pending_error(*this));
  const PyRef py_cache = cache_object(cache);
  if (!py_cache) return std::unexpected(pending_error(*this));
  PyRef result = PyRef::steal(call_method(object(), "_run", py_steps.get(), py_cache.get()));
  if (!result) return std::unexpected(pending_error(*this));
  if (result.get() == Py_None) return std::nullopt;
  return AnalysisCacheElement(py_object_ref(std::move(result)));
}

// ---- PyPipelineAdapter -------------------------------------------------------------------

namespace {

// `f(snapshot)` on a copy of the pipeline that `o` holds now; a failed copy is kept.
template <class F>
auto on_snapshot(PyObject* o, F&& f) -> std::invoke_result_t<F&, const transform::Pipeline&> {
  // The lock is held while `f` runs, and `f` works on the copy, so changes to the Python pipeline
  // in the meantime do not reach it. `f` must return a Result, since the kept error of a failed
  // copy is returned through the same type.
  const GilGuard gil;
  const std::optional<transform::Pipeline> snapshot = pipeline_snapshot(o);
  if (!snapshot) return std::unexpected(keep_pending_error());
  return f(*snapshot);
}

}  // namespace

// The snapshot dies when `on_snapshot` returns. The lambda has no declared return type and so
// returns by value, which keeps the result from referring into the dead copy; the queries below
// rely on the same.
Result<std::string> PyPipelineAdapter::name() const {
  return on_snapshot(object(), [](const transform::Pipeline& p) { return p.name(); });
}

Result<std::vector<std::string>> PyPipelineAdapter::requirements() const {
  return on_snapshot(object(), [](const transform::Pipeline& p) { return p.requirements(); });
}

Result<transform::NameSet> PyPipelineAdapter::satisfies() const {
  return on_snapshot(object(), [](const transform::Pipeline& p) { return p.satisfies(); });
}

Result<std::size_t> PyPipelineAdapter::len() const {
  return on_snapshot(object(), [](const transform::Pipeline& p) { return p.len(); });
}

Result<std::vector<Pass>> PyPipelineAdapter::passes() const {
  return on_snapshot(object(), [](const transform::Pipeline& p) { return p.passes(); });
}

Result<std::string> PyPipelineAdapter::content_string() const {
  const GilGuard gil;
  // Rendering a nested PyPipeline comes back to this method through its adapter, so each level is
  // counted. The guard comes before the snapshot, so a refused level copies nothing. The
  // RecursionError is kept for the entry point here, while `run` and `backwards` turn it into an
  // Internal error.
  const DepthGuard depth;
  if (!depth) return std::unexpected(keep_pending_error());
  return on_snapshot(object(), [](const transform::Pipeline& p) { return p.content_string(); });
}

Result<transform::IR> PyPipelineAdapter::run(core::Model model, const AnalysisCache& cache,
                                             std::span<const Pass> top_level) const {
  const GilGuard gil;
  // The guard lives until the nested run has returned, so the count equals the number of pipeline
  // adapters active on this thread. For a pipeline that holds itself, each level takes a new
  // snapshot and enters again, until the level after the 256th is refused and the error travels
  // back up.
  const DepthGuard depth;
  if (!depth) return std::unexpected(error_of_pending(ErrorKind::Internal));
  const std::optional<transform::Pipeline> snapshot = pipeline_snapshot(object());
  if (!snapshot) return std::unexpected(error_of_pending(ErrorKind::Internal));
  return snapshot->run(std::move(model), cache, top_level);
}

Result<core::Solution> PyPipelineAdapter::backwards(
    core::Solution solution, const transform::IR& ir,
    std::span<const transform::LogElement> log) const {
  const GilGuard gil;
  const DepthGuard depth;
  if (!depth) return std::unexpected(error_of_pending(ErrorKind::Internal));
  // This is a fresh snapshot and not the one `run` used: steps added to or cleared from the Python
  // pipeline since the run are seen here.
  const std::optional<transform::Pipeline> snapshot = pipeline_snapshot(object());
  if (!snapshot) return std::unexpected(error_of_pending(ErrorKind::Internal));
  return snapshot->backwards(std::move(solution), ir, log);
}

Status PyPipelineAdapter::clear() {
  const GilGuard gil;
  return pipeline_clear(object());
}

Status PyPipelineAdapter::add(Pass step) {
  const GilGuard gil;
  // The step goes into the wrapped object. A snapshot taken earlier is a copy, so a run already
  // under way does not gain the step.
  return pipeline_add(object(), std::move(step));
}

// ---- garbage collection ------------------------------------------------------------------

namespace {

// Visits the object of `part` when it stands for one.
template <class Part>
int visit_held(const Part& part, visitproc visit, void* arg) {
  // The interfaces are unrelated to PyObjectHolder, so this casts across to the other base of an
  // adapter; a native part gives null and has nothing to visit. Py_VISIT expects the names `visit`
  // and `arg` in scope and returns from this function itself when the visitor gives a non-zero
  // result.
  if (const auto* holder = dynamic_cast<const PyObjectHolder*>(&part)) {
    Py_VISIT(holder->object());
  }
  return 0;
}

}  // namespace

// For an adapter, the walk ends at the Python object it holds and does not go into that object's
// own steps. Garbage collection asks for the references held directly, and stopping there also
// keeps a pipeline that contains itself from being walked without end.
int visit_pipeline_objects(const transform::AbstractPipeline& pipeline, visitproc visit,
                           void* arg) {
  if (const int rc = visit_held(pipeline, visit, arg); rc != 0) return rc;
  if (const auto* native = dynamic_cast<const transform::Pipeline*>(&pipeline)) {
    for (const Pass& step : native->steps()) {
      if (const int rc = visit_step_objects(step, visit, arg); rc != 0) return rc;
    }
  }
  return 0;
}

int visit_if_else_objects(const transform::IfElsePass& pass, visitproc visit, void* arg) {
  if (const int rc = visit_held(pass.condition(), visit, arg); rc != 0) return rc;
  if (const int rc = visit_pipeline_objects(pass.then(), visit, arg); rc != 0) return rc;
  return visit_pipeline_objects(pass.otherwise(), visit, arg);
}

int visit_step_objects(const Pass& step, visitproc visit, void* arg) {
  // The generic lambda takes the kinds of pass that can hold just one object. For a pipeline or a
  // conditional pass it matches equally well, and overload resolution then prefers the lambda that
  // is not a template.
  return step.visit(Overloaded{
      [&](const transform::AbstractPipeline& pipeline) {
        return visit_pipeline_objects(pipeline, visit, arg);
      },
      [&](const transform::IfElsePass& pass) { return visit_if_else_objects(pass, visit, arg); },
      [&](const auto& pass) { return visit_held(pass, visit, arg); },
  });
}

// ---- conversions between pass values and native steps ------------------------------------

namespace {

// Whether the class of `o` overrides each of `members` of `base`: a member read from the
// class that is the very object read from the base is inherited unchanged.
bool check_overrides(PyObject* o, PyTypeObject* base, std::initializer_list<const char*> members,
                     const char* interface) {
  // Each false return leaves a Python exception set, here the one from building the base type, so
  // callers only pass the failure on.
  if (base == nullptr) return false;
  const PyRef cls = PyRef::steal(attribute_of(o, "__class__"));
  if (!cls) return false;
  const PyRef cls_name = PyRef::steal(attribute_of(cls.get(), "__name__"));
  if (!cls_name) return false;
  if (!PyUnicode_Check(cls_name.get())) return cast_error(cls_name.get(), "PyString");
  // Members are read from the class and not from the instance, so a property is found without
  // running its getter, and a `name` assigned only in `__init__` does not count as an override. A
  // transformation that defines `name` and `run` but not `backwards` passes two rounds and fails
  // in the third, with a message ending in "must override 'backwards'".
  for (const char* member : members) {
    const PyRef own = PyRef::steal(attribute_of(cls.get(), member));
    if (!own) return false;
    const PyRef inherited = PyRef::steal(attribute_of(reinterpret_cast<PyObject*>(base), member));
    if (!inherited) return false;
    if (own.get() == inherited.get()) {
      raise(PyExc_RuntimeError, quoted_str(cls_name.get()) + " is not a valid " + interface +
                                    ": must override '" + member + "'");
      return false;
    }
  }
  return true;
}

template <class Adapter>
std::optional<Pass> adapter_step(PyObject* o) {
  // The caller keeps its own reference to `o`; the adapter gets a separate one, which it holds for
  // as long as the step lives.
  return Pass(std::make_unique<Adapter>(PyRef::borrow(o)));
}

// The object behind the adapter of a boxed pass, or a TypeError naming the interface.
std::optional<PyPass> adapter_object(PyPass::Kind kind, const transform::BasePass& pass,
                                     const char* interface) {
  // An adapter leads back to the very object it was made from, so a pass that goes into a pipeline
  // and comes out again keeps its identity in Python.
  if (const auto* holder = dynamic_cast<const PyObjectHolder*>(&pass)) {
    return PyPass(kind, PyRef::borrow(holder->object()));
  }
  raise(PyExc_TypeError, "a native " + std::string(interface) + " cannot be converted to a PyPass");
  return std::nullopt;
}

}  // namespace

// The overrides are checked once, when the pass becomes a step, so a missing method shows here and
// not in the middle of a run. The adapters read names and lists only later, when the core asks for
// them.
std::optional<Pass> pass_into_native(const PyPass& pass) {
  PyObject* o = pass.object();
  switch (pass.kind()) {
    case PyPass::Kind::Transformation:
      if (!check_overrides(o, transformation_pass_base_type(), {"name", "run", "backwards"},
                           "TransformationPass")) {
        return std::nullopt;
      }
      return adapter_step<PyTransformationPassAdapter>(o);
    case PyPass::Kind::Analysis:
      if (!check_overrides(o, analysis_pass_base_type(), {"name", "run"}, "AnalysisPass")) {
        return std::nullopt;
      }
      return adapter_step<PyAnalysisPassAdapter>(o);
    case PyPass::Kind::MetaAnalysis:
      // Meta-analyses are reported with the analysis text.
      if (!check_overrides(o, meta_analysis_pass_base_type(), {"name", "run"}, "AnalysisPass")) {
        return std::nullopt;
      }
      return adapter_step<PyMetaAnalysisPassAdapter>(o);
    case PyPass::Kind::IfElse:
      // A conditional pass is a native value already, so it is copied without an adapter or an
      // override check.
      return Pass(*pass.if_else());
    case PyPass::Kind::Pipeline:
      // No overrides are asked of a pipeline: PyPipeline is usable as it is, and a subclass may
      // leave everything inherited.
      return adapter_step<PyPipelineAdapter>(o);
  }
  return std::nullopt;
}

// The reverse of `pass_into_native`. A conditional pass is wrapped directly, while the other kinds
// need an adapter behind the interface; a native pass or pipeline fails with TypeError.
std::optional<PyPass> pass_from_native(const Pass& step) {
  return step.visit(Overloaded{
      [](const transform::TransformationPass& pass) {
        return adapter_object(PyPass::Kind::Transformation, pass, "TransformationPass");
      },
      [](const transform::AnalysisPass& pass) {
        return adapter_object(PyPass::Kind::Analysis, pass, "AnalysisPass");
      },
      [](const transform::MetaAnalysisPass& pass) {
        return adapter_object(PyPass::Kind::MetaAnalysis, pass, "MetaAnalysisPass");
      },
      [](const transform::AbstractPipeline& pipeline) {
        return adapter_object(PyPass::Kind::Pipeline, pipeline, "Pipeline");
      },
      [](const transform::IfElsePass& pass) { return std::optional<PyPass>(PyPass(pass)); },
  });
}

// The order of the steps is kept, and no steps give an empty list. The first step that cannot be
// converted ends the work, and the partly filled list is released with its reference.
PyObject* steps_to_py(std::span<const Pass> steps) {
  PyRef list = PyRef::steal(PyList_New(0));
  if (!list) return nullptr;
  for (const Pass& step : steps) {
    const std::optional<PyPass> pass = pass_from_native(step);
    if (!pass) return nullptr;
    const PyRef item = PyRef::steal(pass_to_py(*pass));
    // PyList_Append takes its own reference to the item, so the one held here is still released at
    // the end of each round.
    if (!item || PyList_Append(list.get(), item.get()) != 0) return nullptr;
  }
  return list.release();
}

}  // namespace zelkmodel::python
