// The built-in transformation pass classes: one native pass each, run on private copies.
#include "transform/passes/transformation.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "binding/args.hpp"
#include "binding/containers.hpp"
#include "binding/entry.hpp"
#include "binding/exceptions.hpp"
#include "binding/result_to_py.hpp"
#include "binding/type_cell.hpp"
#include "model/model.hpp"
#include "sol/solution.hpp"
#include "transform/cache.hpp"
#include "transform/interfaces/outcome.hpp"
#include "transform/passes/native_class.hpp"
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
using Native = NativePassClass<TransformationPass>;

constexpr auto kInvalidates = property<Native::Hold>("invalidates").returns("list[str]");
// The native pass is asked on each access instead of the names being stored beside it.
PyObject* pass_invalidates(const Native::Box& p) {
  return result_to_py(p->invalidates(), text_list);
}

// The model is copied under its own lock and released at once; the pass gets a deep clone
// of that copy, so nothing it does reaches the caller's model or environment.
constexpr auto kRun =
    method<Native::Hold>("run", arg<ModelCopyArg>("model"), arg<CacheArg>("cache"))
        .returns("PyTransformationOutcome");
PyObject* pass_run(const Native::Box& pass, const PyModelContent& copy, const CacheHold& cache) {
  // The read guard is a temporary that ends with this statement, so no lock on the copy is held by
  // the time the pass runs.
  core::Model clone = copy.model.read()->deep_clone();
  // The clone is moved in, so the pass owns its input outright and may change it in place. The
  // cache is the caller's own object, not a copy.
  Result<transform::TransformationOutcome> outcome = pass->run(std::move(clone), *cache);
  if (!outcome) return error_to_exception(outcome.error());
  return outcome_from_native(std::move(*outcome));
}

constexpr auto kBackwards =
    method<Native::Hold>("backwards", arg<SolutionArg>("solution"), arg<CacheArg>("cache"))
        .returns("PySolution");
PyObject* pass_backwards(const Native::Box& pass, const SolutionCell& solution,
                         const CacheHold& cache) {
  // Copying inside one statement lets the read guard go before the pass starts, and the pass then
  // consumes the copy, leaving the caller's solution as it was.
  core::Solution copy = *solution.read();
  Result<core::Solution> mapped = pass->backwards(std::move(copy), *cache);
  // The pass reports failure as a value, which must become a Python exception here because
  // returning nullptr without one set breaks the C API's contract.
  if (!mapped) return error_to_exception(mapped.error());
  return new_solution(std::move(*mapped));
}

// One table serves all six classes, since both functions reach the concrete pass through virtual
// calls on the base held in the box. The null row marks the end for Python.
PyMethodDef pass_methods[] = {
    def<kRun, pass_run>(),
    def<kBackwards, pass_backwards>(),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef pass_getset[] = {
    prop<Native::kName, Native::name>(),
    prop<Native::kRequires, Native::requirements>(),
    prop<kInvalidates, pass_invalidates>(),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ---- the six classes ---------------------------------------------------------------------

constexpr auto kChangeSense = constructor("PyChangeSensePass", arg<SenseArg>("sense"));
// The sense is fixed here for the life of the object, so a different target sense needs a new
// object.
PyObject* change_sense_new(PyTypeObject* type, types::Sense sense) {
  return Native::make<transform::ChangeSensePass>(type, sense);
}

constexpr auto kBinarySpin =
    constructor("PyBinarySpinPass", arg<VtypeArg>("vtype").about("the type variables become"),
                arg<OrNone<Str>>("prefix").about("the prefix of the new variables' names"));
PyObject* binary_spin_new(PyTypeObject* type, types::Vtype vtype,
                          std::optional<std::string_view> prefix) {
  // The prefix arrives as a view of text this call does not own, while the pass outlives the call,
  // so it is copied into a string. None stays an empty optional, whereas an empty text would still
  // count as a given prefix: the two reach the pass as different values.
  return Native::make<transform::BinarySpinPass>(type, vtype, std::optional<std::string>(prefix));
}

constexpr auto kEqToQuad =
    constructor("PyEqualityConstraintsToQuadraticPenaltyPass",
                arg<F64>("penalty_scaling")
                    .about("the penalty factor over the objective's largest coefficient"));
PyObject* eq_to_quad_new(PyTypeObject* type, double scaling) {
  return Native::make<transform::EqualityConstraintsToQuadraticPenalty>(type, scaling);
}

// These three take no arguments, so they need no body of their own and use Native::make_plain in
// the table below.
constexpr auto kIntToBin = constructor("PyIntegerToBinaryPass");
constexpr auto kGeToLe = constructor("PyGeToLeConstraintsPass");
constexpr auto kLeToEq = constructor("PyLeToEqConstraintsPass");

// Each pair of constructor and body instantiates its own slot array, so the classes differ in
// documentation and construction while sharing the method and property tables.
template <const auto& New, auto Make>
constexpr PyType_Slot* class_slots = Native::slots<New, Make, pass_methods, pass_getset>;

// The values index both specs and cells, so a new class must be added at the same position here
// and in specs, and the array sizes raised. The order differs from that of the constructors above:
// EqToQuad is 3 and must stay the fourth entry of specs.
enum class Kind : std::uint8_t {
  ChangeSense,
  BinarySpin,
  IntegerToBinary,
  EqToQuad,
  GeToLe,
  LeToEq,
};

// In the order of `Kind`.
std::array<PyType_Spec, 6> specs = {
    Native::spec("builtins.PyChangeSensePass", class_slots<kChangeSense, change_sense_new>),
    Native::spec("builtins.PyBinarySpinPass", class_slots<kBinarySpin, binary_spin_new>),
    Native::spec("builtins.PyIntegerToBinaryPass",
                 class_slots<kIntToBin, Native::make_plain<transform::IntegerToBinaryPass>>),
    Native::spec("builtins.PyEqualityConstraintsToQuadraticPenaltyPass",
                 class_slots<kEqToQuad, eq_to_quad_new>),
    Native::spec("builtins.PyGeToLeConstraintsPass",
                 class_slots<kGeToLe, Native::make_plain<transform::GeToLeConstraintsPass>>),
    Native::spec("builtins.PyLeToEqConstraintsPass",
                 class_slots<kLeToEq, Native::make_plain<transform::LeToEqConstraintsPass>>),
};

// Each cell is given the address of the description at its own index, so specs has to be a lasting
// array and not a temporary.
std::array<TypeCell, 6> cells = cells_of(specs);

// The index is not range checked; it holds because callers name an enumerator and there are as
// many of those as cells.
TypeCell& cell(Kind kind) { return cells[static_cast<std::size_t>(kind)]; }

}  // namespace

PyTypeObject* change_sense_pass_type() { return cell(Kind::ChangeSense).get(); }
PyTypeObject* binary_spin_pass_type() { return cell(Kind::BinarySpin).get(); }
PyTypeObject* integer_to_binary_pass_type() { return cell(Kind::IntegerToBinary).get(); }
PyTypeObject* eq_to_quad_penalty_pass_type() { return cell(Kind::EqToQuad).get(); }
PyTypeObject* ge_to_le_pass_type() { return cell(Kind::GeToLe).get(); }
PyTypeObject* le_to_eq_pass_type() { return cell(Kind::LeToEq).get(); }

// The exact type is checked before the object is read as a box, so an unrelated object is never
// reinterpreted. Only this file's six cells are searched: an analysis object gives nullptr here,
// which is how builtin_pass knows to try the analyses next.
const TransformationPass* builtin_transformation(PyObject* o) { return Native::of(cells, o); }

}  // namespace zelkmodel::python
