// The adapters of passes written in Python, and the conversions between pass values and
// native steps.
#include "transform/adapters.hpp"

#include <initializer_list>
#include <string_view>
#include <utility>

#include "binding/args.hpp"
#include "binding/fault_guard.hpp"
#include "binding/hold.hpp"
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

[[noreturn]] void throw_pending() { throw PythonErrorSet{}; }

std::string utf8_or_throw(PyObject* s) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(s, &size);
  if (data == nullptr) throw_pending();
  return std::string(data, static_cast<std::size_t>(size));
}

std::string read_name(PyObject* o) {
  const GilGuard gil;
  const PyRef value = PyRef::steal(PyObject_GetAttrString(o, "name"));
  if (!value) throw_pending();
  if (!PyUnicode_Check(value.get())) {
    cast_error(value.get(), "PyString");
    rewrap_attribute_error("name");
    throw_pending();
  }
  return utf8_or_throw(value.get());
}

std::vector<std::string> read_names(PyObject* o, const char* attr) {
  const GilGuard gil;
  const PyRef value = PyRef::steal(PyObject_GetAttrString(o, attr));
  if (!value) throw_pending();
  if (!check_sequence(value.get())) {
    rewrap_attribute_error(attr);
    throw_pending();
  }
  const PyRef it = PyRef::steal(PyObject_GetIter(value.get()));
  if (!it) throw_pending();
  std::vector<std::string> names;
  while (const PyRef item = PyRef::steal(PyIter_Next(it.get()))) {
    if (!PyUnicode_Check(item.get())) {
      cast_error(item.get(), "PyString");
      rewrap_attribute_error(attr);
      throw_pending();
    }
    names.push_back(utf8_or_throw(item.get()));
  }
  if (PyErr_Occurred()) throw_pending();
  return names;
}

// Calls `o._run(a, b)` (or another method); a new reference or nullptr with the error set.
PyObject* call_method(PyObject* o, const char* method, PyObject* a, PyObject* b) {
  const PyRef name = PyRef::steal(PyUnicode_FromString(method));
  if (!name) return nullptr;
  return PyObject_CallMethodObjArgs(o, name.get(), a, b, nullptr);
}

// A new PyAnalysisCache over a copy of `cache`, its Py elements sharing their objects.
PyRef cache_object(const AnalysisCache& cache) {
  return PyRef::steal(new_analysis_cache(cache.clone_py()));
}

// ---- pipelines nested in themselves ----------------------------------------------------

// A pipeline may contain itself (a PyPipeline added to a pipeline it holds): running or
// rendering it would recurse without end. Nesting is bounded well below what the stack
// can take.
constexpr int kMaxPipelineDepth = 256;
thread_local int pipeline_depth = 0;

class DepthGuard {
 public:
  DepthGuard() noexcept : entered_(pipeline_depth < kMaxPipelineDepth) {
    if (entered_) {
      ++pipeline_depth;
    } else {
      PyErr_SetString(PyExc_RecursionError,
                      "pipelines nested too deeply (does a pipeline contain itself?)");
    }
  }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  ~DepthGuard() {
    if (entered_) --pipeline_depth;
  }
  explicit operator bool() const noexcept { return entered_; }

 private:
  bool entered_;
};

ZelkModelError internal_error_of_pending() {
  return ZelkModelError(ErrorKind::Internal, take_exception_text());
}

}  // namespace

// ---- PyTransformationPassAdapter ---------------------------------------------------------

PyTransformationPassAdapter::PyTransformationPassAdapter(PyRef object)
    : object_(py_object_ref(std::move(object))) {}

PyObject* PyTransformationPassAdapter::object() const noexcept { return py_object_of(object_); }

std::string PyTransformationPassAdapter::debug() const { return debug_object(object()); }

std::string PyTransformationPassAdapter::name() const { return read_name(object()); }

std::vector<std::string> PyTransformationPassAdapter::requirements() const {
  return read_names(object(), "requires");
}

std::vector<std::string> PyTransformationPassAdapter::invalidates() const {
  return read_names(object(), "invalidates");
}

std::unique_ptr<transform::TransformationPass> PyTransformationPassAdapter::clone_box() const {
  return std::make_unique<PyTransformationPassAdapter>(*this);
}

Result<transform::TransformationOutcome> PyTransformationPassAdapter::run(
    core::Model model, const AnalysisCache& cache) const {
  const GilGuard gil;
  std::optional<OutcomeValue> value;
  {
    const PyRef py_model = PyRef::steal(new_model(std::move(model)));
    if (!py_model) return std::unexpected(pass_error(take_exception_text()));
    const PyRef py_cache = cache_object(cache);
    if (!py_cache) return std::unexpected(pass_error(take_exception_text()));
    const PyRef result =
        PyRef::steal(call_method(object(), "_run", py_model.get(), py_cache.get()));
    if (!result) return std::unexpected(pass_error(take_exception_text()));
    value = extract_outcome(result.get());
    if (!value) return std::unexpected(pass_error(take_exception_text()));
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
  std::optional<SolutionCell> mapped;
  {
    // Every Python reference made here is gone by the end of this block, so that the check
    // below sees only what the pass kept.
    const PyRef py_solution = PyRef::steal(new_solution(std::move(solution)));
    if (!py_solution) return std::unexpected(pass_error(take_exception_text()));
    const PyRef py_cache = cache_object(cache);
    if (!py_cache) return std::unexpected(pass_error(take_exception_text()));
    const PyRef result =
        PyRef::steal(call_method(object(), "_backwards", py_solution.get(), py_cache.get()));
    if (!result) return std::unexpected(pass_error(take_exception_text()));
    if (solution_cell(result.get()) == nullptr) {
      if (!PyErr_Occurred()) cast_as_error(result.get(), "PySolution");
      return std::unexpected(pass_error(take_exception_text()));
    }
    const SolutionHold hold(result.get());
    if (!hold) {
      SolutionHold::refused();
      return std::unexpected(pass_error(take_exception_text()));
    }
    mapped = *hold;
  }
  if (!mapped->unique()) {
    return std::unexpected(pass_error("Solution reference leaked out of backwards scope."));
  }
  return std::move(*mapped->write());
}

// ---- PyAnalysisPassAdapter ---------------------------------------------------------------

PyAnalysisPassAdapter::PyAnalysisPassAdapter(PyRef object)
    : object_(py_object_ref(std::move(object))) {}

PyObject* PyAnalysisPassAdapter::object() const noexcept { return py_object_of(object_); }

std::string PyAnalysisPassAdapter::debug() const { return debug_object(object()); }

std::string PyAnalysisPassAdapter::name() const { return read_name(object()); }

std::vector<std::string> PyAnalysisPassAdapter::requirements() const {
  return read_names(object(), "requires");
}

std::unique_ptr<transform::AnalysisPass> PyAnalysisPassAdapter::clone_box() const {
  return std::make_unique<PyAnalysisPassAdapter>(*this);
}

Result<std::optional<AnalysisCacheElement>> PyAnalysisPassAdapter::run(
    const core::Model& model, const AnalysisCache& cache) const {
  const GilGuard gil;
  const PyRef py_model = PyRef::steal(new_model(core::Model(model)));
  if (!py_model) return std::unexpected(pass_error(take_exception_text()));
  const PyRef py_cache = cache_object(cache);
  if (!py_cache) return std::unexpected(pass_error(take_exception_text()));
  PyRef result = PyRef::steal(call_method(object(), "_run", py_model.get(), py_cache.get()));
  if (!result) return std::unexpected(pass_error(take_exception_text()));
  if (result.get() == Py_None) return std::nullopt;
  std::optional<AnalysisCacheElement> element = cache_element_from_py(std::move(result));
  if (!element) return std::unexpected(pass_error("reading the result was interrupted"));
  return element;
}

// ---- PyMetaAnalysisPassAdapter -----------------------------------------------------------

PyMetaAnalysisPassAdapter::PyMetaAnalysisPassAdapter(PyRef object)
    : object_(py_object_ref(std::move(object))) {}

PyObject* PyMetaAnalysisPassAdapter::object() const noexcept { return py_object_of(object_); }

std::string PyMetaAnalysisPassAdapter::debug() const { return debug_object(object()); }

std::string PyMetaAnalysisPassAdapter::name() const { return read_name(object()); }

std::vector<std::string> PyMetaAnalysisPassAdapter::requirements() const {
  return read_names(object(), "requires");
}

std::unique_ptr<transform::MetaAnalysisPass> PyMetaAnalysisPassAdapter::clone_box() const {
  return std::make_unique<PyMetaAnalysisPassAdapter>(*this);
}

Result<std::optional<AnalysisCacheElement>> PyMetaAnalysisPassAdapter::run(
    std::span<const Pass> steps, const AnalysisCache& cache) const {
  const GilGuard gil;
  const PyRef py_steps = PyRef::steal(steps_to_py(steps));
  if (!py_steps) return std::unexpected(pass_error(take_exception_text()));
  const PyRef py_cache = cache_object(cache);
  if (!py_cache) return std::unexpected(pass_error(take_exception_text()));
  PyRef result = PyRef::steal(call_method(object(), "_run", py_steps.get(), py_cache.get()));
  if (!result) return std::unexpected(pass_error(take_exception_text()));
  if (result.get() == Py_None) return std::nullopt;
  return AnalysisCacheElement(py_object_ref(std::move(result)));
}

// ---- PyPipelineAdapter -------------------------------------------------------------------

namespace {

transform::Pipeline snapshot_or_throw(PyObject* o) {
  std::optional<transform::Pipeline> snapshot = pipeline_snapshot(o);
  if (!snapshot) throw_pending();
  return std::move(*snapshot);
}

}  // namespace

PyPipelineAdapter::PyPipelineAdapter(PyRef object) : object_(py_object_ref(std::move(object))) {}

PyObject* PyPipelineAdapter::object() const noexcept { return py_object_of(object_); }

std::string PyPipelineAdapter::debug() const { return debug_object(object()); }

std::string PyPipelineAdapter::name() const {
  const GilGuard gil;
  return snapshot_or_throw(object()).name();
}

std::vector<std::string> PyPipelineAdapter::requirements() const {
  const GilGuard gil;
  return snapshot_or_throw(object()).requirements();
}

transform::NameSet PyPipelineAdapter::satisfies() const {
  const GilGuard gil;
  return snapshot_or_throw(object()).satisfies();
}

std::size_t PyPipelineAdapter::len() const {
  const GilGuard gil;
  return snapshot_or_throw(object()).len();
}

std::vector<Pass> PyPipelineAdapter::passes() const {
  const GilGuard gil;
  return snapshot_or_throw(object()).passes();
}

std::string PyPipelineAdapter::content_string() const {
  const GilGuard gil;
  const DepthGuard depth;
  if (!depth) throw_pending();
  return snapshot_or_throw(object()).content_string();
}

Result<transform::IR> PyPipelineAdapter::run(core::Model model, const AnalysisCache& cache,
                                             std::span<const Pass> top_level) const {
  const GilGuard gil;
  const DepthGuard depth;
  if (!depth) return std::unexpected(internal_error_of_pending());
  const std::optional<transform::Pipeline> snapshot = pipeline_snapshot(object());
  if (!snapshot) return std::unexpected(internal_error_of_pending());
  return snapshot->run(std::move(model), cache, top_level);
}

Result<core::Solution> PyPipelineAdapter::backwards(
    core::Solution solution, const transform::IR& ir,
    std::span<const transform::LogElement> log) const {
  const GilGuard gil;
  const DepthGuard depth;
  if (!depth) return std::unexpected(internal_error_of_pending());
  const std::optional<transform::Pipeline> snapshot = pipeline_snapshot(object());
  if (!snapshot) return std::unexpected(internal_error_of_pending());
  return snapshot->backwards(std::move(solution), ir, log);
}

void PyPipelineAdapter::clear() {
  const GilGuard gil;
  if (!pipeline_clear(object())) throw_pending();
}

void PyPipelineAdapter::add(Pass step) {
  const GilGuard gil;
  if (!pipeline_add(object(), std::move(step))) throw_pending();
}

std::unique_ptr<transform::AbstractPipeline> PyPipelineAdapter::clone_box() const {
  return std::make_unique<PyPipelineAdapter>(*this);
}

// ---- garbage collection ------------------------------------------------------------------

int visit_pipeline_objects(const transform::AbstractPipeline& pipeline, visitproc visit,
                           void* arg) {
  if (const auto* adapter = dynamic_cast<const PyPipelineAdapter*>(&pipeline)) {
    Py_VISIT(adapter->object());
    return 0;
  }
  if (const auto* native = dynamic_cast<const transform::Pipeline*>(&pipeline)) {
    for (const Pass& step : native->steps()) {
      if (const int rc = visit_step_objects(step, visit, arg); rc != 0) return rc;
    }
  }
  return 0;
}

int visit_step_objects(const Pass& step, visitproc visit, void* arg) {
  // Only adapters hold Python objects directly; native pipelines and conditional passes may
  // hold adapters inside.
  const auto visit_adapter = [&](const auto* adapter) {
    if (adapter != nullptr) Py_VISIT(adapter->object());
    return 0;
  };
  return step.visit(Overloaded{
      [&](const transform::TransformationPass& pass) {
        return visit_adapter(dynamic_cast<const PyTransformationPassAdapter*>(pass.as_any()));
      },
      [&](const transform::AnalysisPass& pass) {
        return visit_adapter(dynamic_cast<const PyAnalysisPassAdapter*>(pass.as_any()));
      },
      [&](const transform::MetaAnalysisPass& pass) {
        return visit_adapter(dynamic_cast<const PyMetaAnalysisPassAdapter*>(pass.as_any()));
      },
      [&](const transform::AbstractPipeline& pipeline) {
        return visit_pipeline_objects(pipeline, visit, arg);
      },
      [&](const transform::IfElsePass& pass) {
        if (const int rc = visit_adapter(dynamic_cast<const PyCondition*>(&pass.condition()));
            rc != 0) {
          return rc;
        }
        if (const int rc = visit_pipeline_objects(pass.then(), visit, arg); rc != 0) return rc;
        return visit_pipeline_objects(pass.otherwise(), visit, arg);
      },
  });
}

// ---- conversions between pass values and native steps ------------------------------------

namespace {

// Whether the class of `o` overrides each of `members` of `base`: a member read from the
// class that is the very object read from the base is inherited unchanged.
bool check_overrides(PyObject* o, PyTypeObject* base, std::initializer_list<const char*> members,
                     const char* interface) {
  if (base == nullptr) return false;
  const PyRef cls = PyRef::steal(PyObject_GetAttrString(o, "__class__"));
  if (!cls) return false;
  const PyRef cls_name = PyRef::steal(PyObject_GetAttrString(cls.get(), "__name__"));
  if (!cls_name) return false;
  if (!PyUnicode_Check(cls_name.get())) return cast_error(cls_name.get(), "PyString");
  for (const char* member : members) {
    const PyRef own = PyRef::steal(PyObject_GetAttrString(cls.get(), member));
    if (!own) return false;
    const PyRef inherited =
        PyRef::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(base), member));
    if (!inherited) return false;
    if (own.get() == inherited.get()) {
      PyErr_Format(PyExc_RuntimeError, "%U is not a valid %s: must override '%s'",
                   cls_name.get(), interface, member);
      return false;
    }
  }
  return true;
}

template <class Adapter>
std::optional<Pass> adapter_step(PyObject* o) {
  return Pass(std::make_unique<Adapter>(PyRef::borrow(o)));
}

// The object behind the adapter of a boxed pass, or a TypeError naming the interface.
template <class Adapter, class Interface>
std::optional<PyPass> adapter_object(PyPass::Kind kind, const Interface& pass,
                                     const char* interface) {
  if (const auto* adapter = dynamic_cast<const Adapter*>(pass.as_any())) {
    return PyPass(kind, PyRef::borrow(adapter->object()));
  }
  PyErr_Format(PyExc_TypeError, "a native %s cannot be converted to a PyPass", interface);
  return std::nullopt;
}

}  // namespace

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
      return Pass(*pass.if_else());
    case PyPass::Kind::Pipeline:
      return adapter_step<PyPipelineAdapter>(o);
  }
  return std::nullopt;
}

std::optional<PyPass> pass_from_native(const Pass& step) {
  return step.visit(Overloaded{
      [](const transform::TransformationPass& pass) {
        return adapter_object<PyTransformationPassAdapter>(PyPass::Kind::Transformation, pass,
                                                           "TransformationPass");
      },
      [](const transform::AnalysisPass& pass) {
        return adapter_object<PyAnalysisPassAdapter>(PyPass::Kind::Analysis, pass,
                                                     "AnalysisPass");
      },
      [](const transform::MetaAnalysisPass& pass) {
        return adapter_object<PyMetaAnalysisPassAdapter>(PyPass::Kind::MetaAnalysis, pass,
                                                         "MetaAnalysisPass");
      },
      [](const transform::AbstractPipeline& pipeline) {
        return adapter_object<PyPipelineAdapter>(PyPass::Kind::Pipeline, pipeline, "Pipeline");
      },
      [](const transform::IfElsePass& pass) { return std::optional<PyPass>(PyPass(pass)); },
  });
}

PyObject* steps_to_py(std::span<const Pass> steps) {
  PyRef list = PyRef::steal(PyList_New(0));
  if (!list) return nullptr;
  for (const Pass& step : steps) {
    const std::optional<PyPass> pass = pass_from_native(step);
    if (!pass) return nullptr;
    const PyRef item = PyRef::steal(pass_to_py(*pass));
    if (!item || PyList_Append(list.get(), item.get()) != 0) return nullptr;
  }
  return list.release();
}

}  // namespace zelkmodel::python
