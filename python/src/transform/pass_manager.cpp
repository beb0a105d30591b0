// The class PyPassManager: a native pass manager over steps made from Python objects.
#include "transform/pass_manager.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/py_ref.hpp"
#include "binding/entry.hpp"
#include "binding/exceptions.hpp"
#include "binding/hold.hpp"
#include "binding/result_to_py.hpp"
#include "binding/type_cell.hpp"
#include "model/model.hpp"
#include "sol/solution.hpp"
#include "transform/adapters.hpp"
#include "transform/ir.hpp"
#include "transform/pass.hpp"
#include "transform/unsendable.hpp"
#include "zelkmodel/transform/pass_manager.hpp"

namespace zelkmodel::python {
namespace {

using transform::PassManager;

constexpr const char* kPath = "zelkmodel_python::transform::pass_manager::PyPassManager";

struct ManagerState {
  explicit ManagerState(PassManager m) : manager(std::move(m)) {}
  ThreadOwner owner;
  PassManager manager;
};

using Hold = SharedHold<ManagerState>;
using HoldX = ExclusiveHold<ManagerState>;

bool check_owner(PyObject* self) {
  return check_thread(as_held<ManagerState>(self)->value.owner, kPath);
}

std::optional<transform::Pass> native_step(PyObject* o, const char* param) {
  const std::optional<PyPass> pass = extract_pass(o);
  if (!pass) return rewrap_type_error(param), std::nullopt;
  return pass_into_native(*pass);
}

// ---- construction ------------------------------------------------------------------------

constexpr auto kNew = params<1>("PyPassManager", "passes");

PyObject* manager_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return catch_outside([&]() -> PyObject* {
    PyObject* arg[1];
    if (!parse_tuple_args(kNew.view(), args, kwargs, arg)) return nullptr;
    std::vector<PyPass> passes;
    if (arg[0] != Py_None) {
      std::optional<std::vector<PyPass>> given = passes_arg("passes", arg[0]);
      if (!given) return nullptr;
      passes = std::move(*given);
    }
    return catch_panic([&]() -> PyObject* {
      std::vector<transform::Pass> steps;
      steps.reserve(passes.size());
      for (const PyPass& pass : passes) {
        std::optional<transform::Pass> step = pass_into_native(pass);
        if (!step) return nullptr;
        steps.push_back(std::move(*step));
      }
      return new_held<ManagerState>(type, PassManager(std::move(steps)));
    });
  });
}

// ---- methods -----------------------------------------------------------------------------

constexpr auto kAdd = params<1>("add", "pass");

PyObject* manager_add(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames) {
  return catch_outside([&]() -> PyObject* {
    PyObject* arg[1];
    if (!parse_args(kAdd.view(), args, nargs, kwnames, arg)) return nullptr;
    if (!check_owner(self)) return nullptr;
    const HoldX hold(self);
    if (!hold) return HoldX::refused();
    return catch_panic([&]() -> PyObject* {
      std::optional<transform::Pass> step = native_step(arg[0], "pass");
      if (!step) return nullptr;
      hold->manager.add_pass(std::move(*step));
      Py_RETURN_NONE;
    });
  });
}

// A deep copy of a PyModel argument in a new environment. The model is read only while it is
// copied, so a step written in Python may change it during the run without waiting on it.
std::optional<core::Model> deep_model_arg(const char* param, PyObject* o) {
  if (model_content(o) == nullptr) {
    if (!PyErr_Occurred()) wrong_arg(param, o, "PyModel");
    return std::nullopt;
  }
  const SharedHold<PyModelContent> hold(o);
  if (!hold) return SharedHold<PyModelContent>::refused(), std::nullopt;
  return hold->model.read()->deep_clone();
}

constexpr auto kRun = params<1>("run", "model");

PyObject* manager_run(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames) {
  return catch_outside([&]() -> PyObject* {
    PyObject* arg[1];
    if (!parse_args(kRun.view(), args, nargs, kwnames, arg)) return nullptr;
    if (!check_owner(self)) return nullptr;
    // Held for the whole run: a step that adds to this manager meanwhile is refused.
    const Hold hold(self);
    if (!hold) return Hold::refused();
    std::optional<core::Model> model = deep_model_arg("model", arg[0]);
    if (!model) return nullptr;
    return catch_panic([&]() -> PyObject* {
      Result<transform::IR> ir = hold->manager.run(std::move(*model));
      if (!ir) return error_to_exception(ir.error());
      return new_ir(std::move(*ir));
    });
  });
}

constexpr auto kBackwards = params<2>("backwards", "solution", "ir");

PyObject* manager_backwards(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
  return catch_outside([&]() -> PyObject* {
    PyObject* arg[2];
    if (!parse_args(kBackwards.view(), args, nargs, kwnames, arg)) return nullptr;
    if (!check_owner(self)) return nullptr;
    const Hold hold(self);
    if (!hold) return Hold::refused();
    const std::optional<SolutionCell> solution = solution_arg("solution", arg[0]);
    if (!solution) return nullptr;
    const std::optional<IrHold> ir = ir_arg("ir", arg[1]);
    if (!ir) return nullptr;
    return catch_panic([&]() -> PyObject* {
      core::Solution copy = *solution->read();  // the caller's solution is read only here
      Result<core::Solution> mapped = hold->manager.backwards(std::move(copy), **ir);
      if (!mapped) return error_to_exception(mapped.error());
      return new_solution(std::move(*mapped));
    });
  });
}

template <class F>
PyObject* with_manager(PyObject* self, F&& f) {
  return guarded([&]() -> PyObject* {
    if (!check_owner(self)) return nullptr;
    const Hold hold(self);
    if (!hold) return Hold::refused();
    return f(hold->manager);
  });
}

PyObject* manager_str(PyObject* self) {
  return with_manager(self, [](const PassManager& m) { return result_to_py(m.text(), py_text); });
}

PyObject* manager_repr(PyObject* self) {
  return with_manager(self, [](const PassManager& m) { return py_text(m.debug()); });
}

// ---- life cycle --------------------------------------------------------------------------

int manager_traverse(PyObject* self, visitproc visit, void* arg) {
  Py_VISIT(Py_TYPE(self));
  for (const transform::Pass& step : as_held<ManagerState>(self)->value.manager.passes()) {
    if (const int rc = visit_step_objects(step, visit, arg); rc != 0) return rc;
  }
  return 0;
}

// Drops the steps (and the Python objects they refer to) to break cycles.
int manager_clear(PyObject* self) {
  return catch_outside([&] {
    HeldValue<ManagerState>* held = as_held<ManagerState>(self);
    if (!held->hold.free()) return 0;
    // Moved out first: finalisers that run while the steps go see an empty manager.
    const PassManager dropped = std::exchange(held->value.manager, PassManager());
    return 0;
  });
}

void manager_dealloc(PyObject* self) {
  PyObject_GC_UnTrack(self);
  HeldValue<ManagerState>* held = as_held<ManagerState>(self);
  if (!held->value.owner.is_current()) {
    report_foreign_drop(kPath);  // left undestroyed
    return;
  }
  held_dealloc<ManagerState>(self);
}

PyMethodDef manager_methods[] = {
    {"add", as_cfunction(manager_add), METH_FASTCALL | METH_KEYWORDS, "add($self, pass)\n--\n\n"},
    {"run", as_cfunction(manager_run), METH_FASTCALL | METH_KEYWORDS, "run($self, model)\n--\n\n"},
    {"backwards", as_cfunction(manager_backwards), METH_FASTCALL | METH_KEYWORDS,
     "backwards($self, solution, ir)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot manager_slots[] = {
    {Py_tp_doc, const_cast<char*>("PyPassManager(passes)\n--\n\n")},
    slot(Py_tp_new, manager_new),
    slot(Py_tp_dealloc, manager_dealloc),
    slot(Py_tp_traverse, manager_traverse),
    slot(Py_tp_clear, manager_clear),
    slot(Py_tp_str, manager_str),
    slot(Py_tp_repr, manager_repr),
    {Py_tp_methods, manager_methods},
    {0, nullptr},
};

PyType_Spec manager_spec = {
    .name = "builtins.PyPassManager",
    .basicsize = sizeof(Held<ManagerState>),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_HAVE_GC,
    .slots = manager_slots,
};

TypeCell manager_cell{&manager_spec};

}  // namespace

PyTypeObject* pass_manager_type() { return manager_cell.get(); }

}  // namespace zelkmodel::python
