// The class PyPassManager: a native pass manager over steps made from Python objects.
#include "transform/pass_manager.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/entry.hpp"
#include "binding/exceptions.hpp"
#include "binding/hold.hpp"
#include "binding/py_ref.hpp"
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

using Reading = OwnerHold<ManagerState, false, kPath>;
using Changing = OwnerHold<ManagerState, true, kPath>;

// ---- construction ------------------------------------------------------------------------

constexpr auto kNew = constructor("PyPassManager", arg<OrNone<PassesArg>>("passes"));
PyObject* manager_new(PyTypeObject* type, std::optional<std::vector<PyPass>> passes) {
  if (!passes) passes.emplace();  // None: no steps
  std::optional<std::vector<transform::Pass>> steps = native_steps(*passes);
  if (!steps) return nullptr;
  return new_held<ManagerState>(type, PassManager(std::move(*steps)));
}

// ---- methods -----------------------------------------------------------------------------

constexpr auto kAdd = method<Changing>("add", arg<PassArg>("pass")).returns("None");
PyObject* manager_add(ManagerState& state, const PyPass& pass) {
  std::optional<transform::Pass> step = pass_into_native(pass);
  if (!step) return nullptr;
  state.manager.add_pass(std::move(*step));
  Py_RETURN_NONE;
}

// A deep copy of a PyModel argument in a new environment. The model is read only while it is
// copied, so a step written in Python may change it during the run without waiting on it.
core::Model deep_model(const PyModelContent& c) { return c.model.read()->deep_clone(); }
using DeepModelArg = HeldArg<PyModelContent, model_type, "PyModel", deep_model>;

// The manager is held for the whole run: a step that adds to it meanwhile is refused.
constexpr auto kRun = method<Reading>("run", arg<DeepModelArg>("model")).returns("PyIR");
PyObject* manager_run(ManagerState& state, core::Model model) {
  Result<transform::IR> ir = state.manager.run(std::move(model));
  if (!ir) return error_to_exception(ir.error());
  return new_ir(std::move(*ir));
}

constexpr auto kBackwards =
    method<Reading>("backwards", arg<SolutionArg>("solution"), arg<IrArg>("ir"))
        .returns("PySolution");
PyObject* manager_backwards(ManagerState& state, const SolutionCell& solution, const IrHold& ir) {
  core::Solution copy = *solution.read();  // the caller's solution is read only here
  Result<core::Solution> mapped = state.manager.backwards(std::move(copy), *ir);
  if (!mapped) return error_to_exception(mapped.error());
  return new_solution(std::move(*mapped));
}

PyObject* manager_str(const ManagerState& state) {
  return result_to_py(state.manager.text(), py_text);
}

PyObject* manager_repr(const ManagerState& state) { return py_text(state.manager.debug()); }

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
  HeldValue<ManagerState>* held = as_held<ManagerState>(self);
  if (!held->hold.free()) return 0;
  // Moved out first: finalisers that run while the steps go see an empty manager.
  const PassManager dropped = std::exchange(held->value.manager, PassManager());
  return 0;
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
    def<kAdd, manager_add>(),
    def<kRun, manager_run>(),
    def<kBackwards, manager_backwards>(),
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot manager_slots[] = {
    doc_slot<kNew>(),
    new_slot<kNew, manager_new>(),
    slot(Py_tp_dealloc, manager_dealloc),
    slot(Py_tp_traverse, manager_traverse),
    slot(Py_tp_clear, slot_entry<SelfObject, manager_clear>),
    slot(Py_tp_str, slot_entry<Reading, manager_str>),
    slot(Py_tp_repr, slot_entry<Reading, manager_repr>),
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
