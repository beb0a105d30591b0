// The built-in transformation pass classes: one native pass each, run on private copies.
#include "transform/passes/transformation.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "binding/args.hpp"
#include "binding/containers.hpp"
#include "binding/entry.hpp"
#include "binding/exceptions.hpp"
#include "binding/hold.hpp"
#include "binding/result_to_py.hpp"
#include "binding/type_cell.hpp"
#include "model/model.hpp"
#include "sol/solution.hpp"
#include "transform/cache.hpp"
#include "transform/interfaces/outcome.hpp"
#include "types/enums.hpp"
#include "zelkmodel/transform/passes/binary_spin_pass.hpp"
#include "zelkmodel/transform/passes/change_sense_pass.hpp"
#include "zelkmodel/transform/passes/equality_constraints_to_quadratic_penalty.hpp"
#include "zelkmodel/transform/passes/ge_to_le_constraints_pass.hpp"
#include "zelkmodel/transform/passes/integer_to_binary_pass.hpp"
#include "zelkmodel/transform/passes/le_to_eq_constraints_pass.hpp"

namespace zelkmodel::python {
namespace {

using transform::TransformationPass;
using PassBox = std::unique_ptr<TransformationPass>;
using PassHold = SharedHold<PassBox>;

// Runs `f(const TransformationPass&)` under a shared hold of the object.
template <class F>
PyObject* with_pass(PyObject* self, F&& f) {
  return guarded([&]() -> PyObject* {
    const PassHold hold(self);
    if (!hold) return PassHold::refused();
    return f(**hold);
  });
}

// ---- members shared by the six classes ---------------------------------------------------

PyObject* pass_name(PyObject* self, void*) {
  return with_pass(self,
                   [](const TransformationPass& p) { return result_to_py(p.name(), py_text); });
}

PyObject* pass_requires(PyObject* self, void*) {
  return with_pass(
      self, [](const TransformationPass& p) { return result_to_py(p.requirements(), text_list); });
}

PyObject* pass_invalidates(PyObject* self, void*) {
  return with_pass(
      self, [](const TransformationPass& p) { return result_to_py(p.invalidates(), text_list); });
}

constexpr auto kRun = params<2>("run", "model", "cache");

// The model is copied under its own lock and released at once; the pass gets a deep clone
// of that copy, so nothing it does reaches the caller's model or environment.
PyObject* pass_run(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return catch_outside([&]() -> PyObject* {
    PyObject* arg[2];
    if (!parse_args(kRun.view(), args, nargs, kwnames, arg)) return nullptr;
    const PassHold hold(self);
    if (!hold) return PassHold::refused();
    const std::optional<PyModelContent> copy = model_copy_arg("model", arg[0]);
    if (!copy) return nullptr;
    const std::optional<CacheHold> cache = cache_arg("cache", arg[1]);
    if (!cache) return nullptr;
    return catch_panic([&]() -> PyObject* {
      core::Model clone = copy->model.read()->deep_clone();
      Result<transform::TransformationOutcome> outcome = (*hold)->run(std::move(clone), **cache);
      if (!outcome) return error_to_exception(outcome.error());
      return outcome_from_native(std::move(*outcome));
    });
  });
}

constexpr auto kBackwards = params<2>("backwards", "solution", "cache");

PyObject* pass_backwards(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  return catch_outside([&]() -> PyObject* {
    PyObject* arg[2];
    if (!parse_args(kBackwards.view(), args, nargs, kwnames, arg)) return nullptr;
    const PassHold hold(self);
    if (!hold) return PassHold::refused();
    const std::optional<SolutionCell> solution = solution_arg("solution", arg[0]);
    if (!solution) return nullptr;
    const std::optional<CacheHold> cache = cache_arg("cache", arg[1]);
    if (!cache) return nullptr;
    return catch_panic([&]() -> PyObject* {
      core::Solution copy = *solution->read();
      Result<core::Solution> mapped = (*hold)->backwards(std::move(copy), **cache);
      if (!mapped) return error_to_exception(mapped.error());
      return new_solution(std::move(*mapped));
    });
  });
}

PyMethodDef pass_methods[] = {
    {"run", as_cfunction(pass_run), METH_FASTCALL | METH_KEYWORDS,
     "run($self, model, cache)\n--\n\n"},
    {"backwards", as_cfunction(pass_backwards), METH_FASTCALL | METH_KEYWORDS,
     "backwards($self, solution, cache)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef pass_getset[] = {
    {"name", pass_name, nullptr, nullptr, nullptr},
    {"requires", pass_requires, nullptr, nullptr, nullptr},
    {"invalidates", pass_invalidates, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ---- the six classes ---------------------------------------------------------------------

enum class Kind : std::uint8_t {
  ChangeSense,
  BinarySpin,
  IntegerToBinary,
  EqToQuad,
  GeToLe,
  LeToEq,
};

TypeCell& cell(Kind kind);

template <class P, class... Args>
PyObject* new_pass(Kind kind, Args&&... args) {
  return new_held<PassBox>(cell(kind).get(), std::make_unique<P>(std::forward<Args>(args)...));
}

constexpr auto kChangeSense = params<1>("PyChangeSensePass", "sense");

PyObject* change_sense_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  return catch_outside([&]() -> PyObject* {
    PyObject* arg[1];
    if (!parse_tuple_args(kChangeSense.view(), args, kwargs, arg)) return nullptr;
    const std::optional<std::uint8_t> sense = arg_enum(EnumId::Sense, "sense", arg[0]);
    if (!sense) return nullptr;
    return catch_panic([&] {
      return new_pass<transform::ChangeSensePass>(Kind::ChangeSense,
                                                  static_cast<types::Sense>(*sense));
    });
  });
}

constexpr auto kBinarySpin = params<2>("PyBinarySpinPass", "vtype", "prefix");

PyObject* binary_spin_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  return catch_outside([&]() -> PyObject* {
    PyObject* arg[2];
    if (!parse_tuple_args(kBinarySpin.view(), args, kwargs, arg)) return nullptr;
    const std::optional<std::uint8_t> vtype = arg_enum(EnumId::Vtype, "vtype", arg[0]);
    if (!vtype) return nullptr;
    std::optional<std::string> prefix;
    if (arg[1] != Py_None) {
      const std::optional<std::string_view> s = arg_str("prefix", arg[1]);
      if (!s) return nullptr;
      prefix.emplace(*s);
    }
    return catch_panic([&] {
      return new_pass<transform::BinarySpinPass>(Kind::BinarySpin,
                                                 static_cast<types::Vtype>(*vtype), prefix);
    });
  });
}

constexpr auto kEqToQuad = params<1>("PyEqualityConstraintsToQuadraticPenaltyPass",
                                     "penalty_scaling");

PyObject* eq_to_quad_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  return catch_outside([&]() -> PyObject* {
    PyObject* arg[1];
    if (!parse_tuple_args(kEqToQuad.view(), args, kwargs, arg)) return nullptr;
    const std::optional<double> scaling = arg_f64("penalty_scaling", arg[0]);
    if (!scaling) return nullptr;
    return catch_panic([&] {
      return new_pass<transform::EqualityConstraintsToQuadraticPenalty>(Kind::EqToQuad, *scaling);
    });
  });
}

// The three passes without settings.
template <class P>
PyObject* plain_new(Kind kind, const Params& sig, PyObject* args, PyObject* kwargs) {
  return catch_outside([&]() -> PyObject* {
    if (!parse_tuple_args(sig, args, kwargs, nullptr)) return nullptr;
    return catch_panic([&] { return new_pass<P>(kind); });
  });
}

constexpr auto kIntToBin = params<0>("PyIntegerToBinaryPass");
constexpr auto kGeToLe = params<0>("PyGeToLeConstraintsPass");
constexpr auto kLeToEq = params<0>("PyLeToEqConstraintsPass");

PyObject* int_to_bin_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  return plain_new<transform::IntegerToBinaryPass>(Kind::IntegerToBinary, kIntToBin.view(), args,
                                                   kwargs);
}
PyObject* ge_to_le_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  return plain_new<transform::GeToLeConstraintsPass>(Kind::GeToLe, kGeToLe.view(), args, kwargs);
}
PyObject* le_to_eq_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  return plain_new<transform::LeToEqConstraintsPass>(Kind::LeToEq, kLeToEq.view(), args, kwargs);
}

// ---- the class tables --------------------------------------------------------------------

template <auto New, const char* Doc>
PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>(Doc)},
    slot(Py_tp_new, New),
    slot(Py_tp_dealloc, held_dealloc<PassBox>),
    {Py_tp_methods, pass_methods},
    {Py_tp_getset, pass_getset},
    {0, nullptr},
};

constexpr char kChangeSenseDoc[] = "PyChangeSensePass(sense)\n--\n\n";
constexpr char kBinarySpinDoc[] = "PyBinarySpinPass(vtype, prefix)\n--\n\n";
constexpr char kIntToBinDoc[] = "PyIntegerToBinaryPass()\n--\n\n";
constexpr char kEqToQuadDoc[] =
    "PyEqualityConstraintsToQuadraticPenaltyPass(penalty_scaling)\n--\n\n";
constexpr char kGeToLeDoc[] = "PyGeToLeConstraintsPass()\n--\n\n";
constexpr char kLeToEqDoc[] = "PyLeToEqConstraintsPass()\n--\n\n";

constexpr PyType_Spec spec(const char* name, PyType_Slot* slots) {
  return {.name = name,
          .basicsize = sizeof(Held<PassBox>),
          .itemsize = 0,
          .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
          .slots = slots};
}

// In the order of `Kind`.
std::array<PyType_Spec, 6> specs = {
    spec("builtins.PyChangeSensePass", kSlots<change_sense_new, kChangeSenseDoc>),
    spec("builtins.PyBinarySpinPass", kSlots<binary_spin_new, kBinarySpinDoc>),
    spec("builtins.PyIntegerToBinaryPass", kSlots<int_to_bin_new, kIntToBinDoc>),
    spec("builtins.PyEqualityConstraintsToQuadraticPenaltyPass",
         kSlots<eq_to_quad_new, kEqToQuadDoc>),
    spec("builtins.PyGeToLeConstraintsPass", kSlots<ge_to_le_new, kGeToLeDoc>),
    spec("builtins.PyLeToEqConstraintsPass", kSlots<le_to_eq_new, kLeToEqDoc>),
};

std::array<TypeCell, 6> cells = {
    TypeCell(&specs[0]), TypeCell(&specs[1]), TypeCell(&specs[2]),
    TypeCell(&specs[3]), TypeCell(&specs[4]), TypeCell(&specs[5]),
};

TypeCell& cell(Kind kind) { return cells[static_cast<std::size_t>(kind)]; }

}  // namespace

PyTypeObject* change_sense_pass_type() { return cell(Kind::ChangeSense).get(); }
PyTypeObject* binary_spin_pass_type() { return cell(Kind::BinarySpin).get(); }
PyTypeObject* integer_to_binary_pass_type() { return cell(Kind::IntegerToBinary).get(); }
PyTypeObject* eq_to_quad_penalty_pass_type() { return cell(Kind::EqToQuad).get(); }
PyTypeObject* ge_to_le_pass_type() { return cell(Kind::GeToLe).get(); }
PyTypeObject* le_to_eq_pass_type() { return cell(Kind::LeToEq).get(); }

const TransformationPass* builtin_transformation(PyObject* o) {
  return of_exact_type(cells, o) ? as_held<PassBox>(o)->value.get() : nullptr;
}

}  // namespace zelkmodel::python
