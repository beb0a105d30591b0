// The class PyIfElsePass and the condition that calls a Python callable.
#include "transform/ifelse.hpp"

#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/entry.hpp"
#include "binding/exceptions.hpp"
#include "binding/hold.hpp"
#include "binding/numpy_bridge.hpp"
#include "binding/protocols.hpp"
#include "binding/sequence.hpp"
#include "binding/type_cell.hpp"
#include "transform/adapters.hpp"
#include "transform/cache.hpp"
#include "transform/callback.hpp"
#include "transform/pipeline.hpp"
#include "transform/py_object.hpp"
#include "transform/unsendable.hpp"

namespace zelkmodel::python {

// ---- PyCondition -------------------------------------------------------------------------

PyCondition::PyCondition(PyRef callable) : PyObjectHolder(std::move(callable)) {}

std::string PyCondition::debug() const { return "PyCondition(" + debug_object(object()) + ")"; }

std::unique_ptr<transform::Condition> PyCondition::clone_box() const {
  return std::make_unique<PyCondition>(*this);
}

Result<bool> PyCondition::call(const transform::AnalysisCache& cache) const {
  // Declared first so that it is destroyed last: the references below are dropped while the
  // interpreter lock is still held.
  const GilGuard gil;
  const PyRef py_cache = PyRef::steal(new_analysis_cache(cache.clone_attached()));
  if (!py_cache) return std::unexpected(error_of_pending(ErrorKind::Computation));
  const PyRef answer = PyRef::steal(call_of(object(), {py_cache.get()}));
  // The exception raised by the callable is turned into a native error here, so none travels on
  // through the native pass code.
  if (!answer) return std::unexpected(error_of_pending(ErrorKind::Computation));
  const std::optional<bool> truth = numpy::strict_bool(answer.get());
  if (!truth) {
    // The TypeError is set only to be collected by the next line, which gives a wrong result type
    // the same error path as a raised exception.
    cast_error(answer.get(), "PyBool");
    return std::unexpected(error_of_pending(ErrorKind::Computation));
  }
  return *truth;
}

// ---- PyIfElsePass ------------------------------------------------------------------------

namespace {

using transform::IfElsePass;

// A named array because a string literal cannot be a template argument; both the deallocator and
// the hold in if_else_copy receive it.
constexpr char kPath[] = "zelkmodel_python::transform::ifelse::PyIfElsePass";

using IfElseState = ThreadBound<IfElsePass>;

// Converts one item of `requires`. The explicit size keeps embedded null characters, and a str
// that has no UTF-8 form gives nullopt with Python's own exception pending.
std::optional<std::string> text_item(PyObject* o) {
  if (!PyUnicode_Check(o)) return cast_error(o, "PyString"), std::nullopt;
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(o, &size);
  if (data == nullptr) return std::nullopt;
  return std::string(data, static_cast<std::size_t>(size));
}

using PipelineArg = ObjectOf<is_pipeline, "PyPipeline">;

// `condition` is checked last, after the conversions.
constexpr auto kNew = constructor(
    "PyIfElsePass",
    arg<SequenceOf<text_item, "str">>("requires")
        .about("the names of the analyses the condition reads from the cache"),
    arg<ObjectAs<"Callable[[PyAnalysisCache], bool | numpy.bool_]">>("condition")
        .about("called with the analysis cache: True runs `then`, False `otherwise`"),
    arg<PipelineArg>("then"), arg<PipelineArg>("otherwise"), opt<OrNone<Str>>("name", "None"));
// Builds the native pass completely before allocating the Python object, so a refused argument
// leaves no half-made instance. The condition and both branches are wrapped in adapters that refer
// to the given Python objects, while the requirement names and the optional name become native
// strings.
PyObject* if_else_new(PyTypeObject* type, std::vector<std::string> requires_list,
                      PyObject* condition, PyObject* then, PyObject* otherwise,
                      std::optional<std::string_view> name) {
  if (PyCallable_Check(condition) == 0) {
    raise(PyExc_TypeError, "The parameter 'condition' must be a callable");
    return nullptr;
  }
  Result<IfElsePass> pass = IfElsePass::create(
      std::move(requires_list), std::make_unique<PyCondition>(PyRef::borrow(condition)),
      std::make_unique<PyPipelineAdapter>(PyRef::borrow(then)),
      std::make_unique<PyPipelineAdapter>(PyRef::borrow(otherwise)),
      std::optional<std::string>(name));
  if (!pass) return error_to_exception(pass.error());
  // `type` may be a Python subclass: its instance gets this layout plus its own fields.
  return new_held<IfElseState>(type, std::move(*pass));
}

// Reports the Python objects reachable through the condition and the branches, so that a cycle can
// be found, for example a callable whose closure refers to the pass itself. The type is visited
// too, because an instance of a heap type owns a reference to it. After a clear the optional is
// empty and only the type remains to report.
int if_else_traverse(PyObject* self, visitproc visit, void* arg) {
  Py_VISIT(Py_TYPE(self));
  const std::optional<IfElsePass>& pass = as_held<IfElseState>(self)->value.value;
  if (!pass) return 0;
  return visit_if_else_objects(*pass, visit, arg);
}

PyType_Slot if_else_slots[] = {
    doc_slot<kNew>(),
    new_slot<kNew, if_else_new>(),
    slot(Py_tp_dealloc, (dealloc_thread_bound<IfElsePass, kPath>)),
    slot(Py_tp_traverse, if_else_traverse),
    slot(Py_tp_clear, clear_thread_bound<IfElsePass>),
    {0, nullptr},
};

// Py_TPFLAGS_BASETYPE permits Python subclasses, which is why is_if_else tests with
// PyObject_TypeCheck and not by exact type. Py_TPFLAGS_HAVE_GC requires the traverse slot above.
PyType_Spec if_else_spec = {
    .name = "builtins.PyIfElsePass",
    .basicsize = sizeof(Held<IfElseState>),
    .itemsize = 0,
    .flags =
        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_IMMUTABLETYPE,
    .slots = if_else_slots,
};

TypeCell if_else_cell{&if_else_spec};

}  // namespace

PyTypeObject* if_else_type() { return if_else_cell.get(); }

// A class that cannot be built counts as "no", and its exception is cleared so that callers can
// use this as a plain test.
bool is_if_else(PyObject* o) {
  PyTypeObject* type = if_else_type();
  if (type == nullptr) {
    PyErr_Clear();
    return false;
  }
  return PyObject_TypeCheck(o, type) != 0;
}

// Makes an instance of the base class itself: a pass copied out of a subclass instance and wrapped
// here comes back as a plain PyIfElsePass.
PyObject* new_if_else(IfElsePass pass) {
  return new_held<IfElseState>(if_else_type(), std::move(pass));
}

// The type test must come first, since the hold interprets the object's memory as this layout. The
// copy is made before the hold is released at the end of the function.
std::optional<IfElsePass> if_else_copy(PyObject* o) {
  if (!is_if_else(o)) return cast_error(o, "PyIfElsePass"), std::nullopt;
  const OwnerHold<IfElseState, false, kPath> hold(o);
  if (!hold) return std::nullopt;
  // The collector may have cleared the object while something could still reach it, which leaves
  // the optional empty.
  if (!hold->value) {
    raise(PyExc_RuntimeError, "the conditional pass was cleared by the garbage collector");
    return std::nullopt;
  }
  return *hold->value;
}

}  // namespace zelkmodel::python
