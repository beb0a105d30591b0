// The class PyPipeline: a native pipeline of steps made from Python objects.
#include "transform/pipeline.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/containers.hpp"
#include "binding/entry.hpp"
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

constexpr char kPath[] = "zelkmodel_python::transform::pipeline::PyPipeline";

using PipelineState = ThreadBound<Pipeline>;

using Hold = SharedHold<PipelineState>;
using HoldX = ExclusiveHold<PipelineState>;

bool check_owner(PyObject* self) {
  return check_thread(as_held<PipelineState>(self)->value.owner, kPath);
}

Pipeline* live(PipelineState& state) {
  if (state.value) return &*state.value;
  PyErr_SetString(PyExc_RuntimeError, "the pipeline was cleared by the garbage collector");
  return nullptr;
}

// Runs `f(const Pipeline&)` on the creating thread under a shared hold.
template <class F>
auto with_pipeline(PyObject* self, F&& f) -> decltype(f(std::declval<const Pipeline&>())) {
  using R = decltype(f(std::declval<const Pipeline&>()));
  return guarded([&]() -> R {
    if (!check_owner(self)) return failure_value<R>();
    const Hold hold(self);
    if (!hold) return Hold::refused(), failure_value<R>();
    const Pipeline* p = live(*hold);
    if (p == nullptr) return failure_value<R>();
    return f(*p);
  });
}

// Converts the passes of a constructor or `add` into native steps, in order.
std::optional<std::vector<transform::Pass>> native_steps(const std::vector<PyPass>& passes) {
  std::vector<transform::Pass> steps;
  steps.reserve(passes.size());
  for (const PyPass& pass : passes) {
    std::optional<transform::Pass> step = pass_into_native(pass);
    if (!step) return std::nullopt;
    steps.push_back(std::move(*step));
  }
  return steps;
}

// ---- construction ------------------------------------------------------------------------

constexpr auto kNew = params<1>("PyPipeline", "passes", "name");

// An optional name argument: None or absent gives nullopt, a str its text.
bool name_arg(PyObject* o, std::optional<std::string>& out) {
  if (o == nullptr || o == Py_None) return true;
  const std::optional<std::string_view> name = arg_str("name", o);
  if (!name) return false;
  out.emplace(*name);
  return true;
}

PyObject* pipeline_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return catch_outside([&]() -> PyObject* {
    PyObject* arg[2];
    if (!parse_tuple_args(kNew.view(), args, kwargs, arg)) return nullptr;
    const std::optional<std::vector<PyPass>> passes = passes_arg("passes", arg[0]);
    if (!passes) return nullptr;
    std::optional<std::string> name;
    if (!name_arg(arg[1], name)) return nullptr;
    return catch_panic([&]() -> PyObject* {
      std::optional<std::vector<transform::Pass>> steps = native_steps(*passes);
      if (!steps) return nullptr;
      Result<Pipeline> pipeline = Pipeline::create(std::move(*steps), std::move(name));
      if (!pipeline) return error_to_exception(pipeline.error());
      // `type` may be a Python subclass: its instance gets this layout plus its own fields.
      return new_held<PipelineState>(type, std::move(*pipeline));
    });
  });
}

// ---- methods -----------------------------------------------------------------------------

constexpr auto kAdd = params<1>("add", "pass");

PyObject* pipeline_add_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  return catch_outside([&]() -> PyObject* {
    PyObject* arg[1];
    if (!parse_args(kAdd.view(), args, nargs, kwnames, arg)) return nullptr;
    if (!check_owner(self)) return nullptr;
    const HoldX hold(self);
    if (!hold) return HoldX::refused();
    std::optional<PyPass> pass = extract_pass(arg[0]);
    if (!pass) return rewrap_type_error("pass"), nullptr;
    return catch_panic([&]() -> PyObject* {
      Pipeline* p = live(*hold);
      if (p == nullptr) return nullptr;
      std::optional<transform::Pass> step = pass_into_native(*pass);
      if (!step) return nullptr;
      if (Status added = p->add(std::move(*step)); !added) return error_to_exception(added.error());
      Py_RETURN_NONE;
    });
  });
}

PyObject* pipeline_clear_method(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    if (!check_owner(self)) return nullptr;
    const HoldX hold(self);
    if (!hold) return HoldX::refused();
    Pipeline* p = live(*hold);
    if (p == nullptr) return nullptr;
    if (Status cleared = p->clear(); !cleared) return error_to_exception(cleared.error());
    Py_RETURN_NONE;
  });
}

// ---- properties and slots ----------------------------------------------------------------

Py_ssize_t pipeline_length(PyObject* self) {
  return with_pipeline(self,
                       [](const Pipeline& p) { return static_cast<Py_ssize_t>(p.steps().size()); });
}

PyObject* pipeline_name(PyObject* self, void*) {
  return with_pipeline(self, [](const Pipeline& p) { return result_to_py(p.name(), py_text); });
}

PyObject* pipeline_passes(PyObject* self, void*) {
  return with_pipeline(self, [](const Pipeline& p) { return steps_to_py(p.steps()); });
}

PyObject* pipeline_requires(PyObject* self, void*) {
  return with_pipeline(self, [](const Pipeline& p) { return list_of(p.required(), py_text); });
}

PyObject* pipeline_satisfies(PyObject* self, void*) {
  return with_pipeline(self, [](const Pipeline& p) -> PyObject* {
    const Result<transform::NameSet> satisfied = p.satisfies();
    if (!satisfied) return error_to_exception(satisfied.error());
    PyRef set = PyRef::steal(PySet_New(nullptr));
    if (!set) return nullptr;
    for (const std::string& name : *satisfied) {
      const PyRef item = PyRef::steal(py_text(name));
      if (!item || PySet_Add(set.get(), item.get()) != 0) return nullptr;
    }
    return set.release();
  });
}

PyObject* pipeline_str(PyObject* self) {
  return with_pipeline(self, [](const Pipeline& p) {
    return result_to_py(transform::pipeline_text(p), py_text);
  });
}

PyObject* pipeline_repr(PyObject* self) {
  return with_pipeline(self, [](const Pipeline& p) { return py_text(p.debug()); });
}

// ---- life cycle --------------------------------------------------------------------------

int pipeline_traverse(PyObject* self, visitproc visit, void* arg) {
  Py_VISIT(Py_TYPE(self));
  const std::optional<Pipeline>& p = as_held<PipelineState>(self)->value.value;
  if (!p) return 0;
  for (const transform::Pass& step : p->steps()) {
    if (const int rc = visit_step_objects(step, visit, arg); rc != 0) return rc;
  }
  return 0;
}

// ---- tables ------------------------------------------------------------------------------

PyMethodDef pipeline_methods[] = {
    {"add", as_cfunction(pipeline_add_method), METH_FASTCALL | METH_KEYWORDS,
     "add($self, pass)\n--\n\n"},
    {"clear", as_cfunction(pipeline_clear_method), METH_NOARGS, "clear($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef pipeline_getset[] = {
    {"name", pipeline_name, nullptr, nullptr, nullptr},
    {"passes", pipeline_passes, nullptr, nullptr, nullptr},
    {"requires", pipeline_requires, nullptr, nullptr, nullptr},
    {"satisfies", pipeline_satisfies, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot pipeline_slots[] = {
    {Py_tp_doc, const_cast<char*>("PyPipeline(passes, name=None)\n--\n\n")},
    slot(Py_tp_new, pipeline_new),
    slot(Py_tp_dealloc, (dealloc_thread_bound<Pipeline, kPath>)),
    slot(Py_tp_traverse, pipeline_traverse),
    slot(Py_tp_clear, clear_thread_bound<Pipeline>),
    slot(Py_tp_str, pipeline_str),
    slot(Py_tp_repr, pipeline_repr),
    slot(Py_mp_length, pipeline_length),
    {Py_tp_methods, pipeline_methods},
    {Py_tp_getset, pipeline_getset},
    {0, nullptr},
};

PyType_Spec pipeline_spec = {
    .name = "builtins.PyPipeline",
    .basicsize = sizeof(Held<PipelineState>),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC |
             Py_TPFLAGS_IMMUTABLETYPE,
    .slots = pipeline_slots,
};

TypeCell pipeline_cell{&pipeline_spec};

}  // namespace

PyTypeObject* pipeline_type() { return pipeline_cell.get(); }

bool is_pipeline(PyObject* o) {
  PyTypeObject* type = pipeline_type();
  if (type == nullptr) {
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
  if (!check_owner(o)) return std::nullopt;
  const Hold hold(o);
  if (!hold) return Hold::refused(), std::nullopt;
  const Pipeline* p = live(*hold);
  if (p == nullptr) return std::nullopt;
  return *p;
}

namespace {

// `f(pipeline)` on the pipeline of `o`, held exclusively; a failure to reach it is kept.
template <class F>
Status with_pipeline_held(PyObject* o, F&& f) {
  if (!is_pipeline(o)) return cast_error(o, "PyPipeline"), std::unexpected(keep_pending_error());
  if (!check_owner(o)) return std::unexpected(keep_pending_error());
  const HoldX hold(o);
  if (!hold) return HoldX::refused(), std::unexpected(keep_pending_error());
  Pipeline* p = live(*hold);
  if (p == nullptr) return std::unexpected(keep_pending_error());
  return f(*p);
}

}  // namespace

Status pipeline_add(PyObject* o, transform::Pass step) {
  return with_pipeline_held(o, [&](Pipeline& p) { return p.add(std::move(step)); });
}

Status pipeline_clear(PyObject* o) {
  return with_pipeline_held(o, [](Pipeline& p) { return p.clear(); });
}

}  // namespace zelkmodel::python
