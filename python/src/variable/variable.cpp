/*
 * Defines the Python class that wraps one `core::VarRef`, and the functions by which the rest of
 * the binding makes and recognizes its objects. An object holds just the reference: name, type and
 * bounds are asked of the core at each access, so an access after the variable's removal raises
 * instead of giving stale data. Constants such as `kName` describe a signature, and the tables
 * further down pair each with the function that serves it. The slot table joins these with the
 * arithmetic and comparison functions of the operators header, and the type cell turns the
 * resulting spec into the type object that `new_variable` and `variable_ref` share.
 */
#include "variable/variable.hpp"

#include <array>
#include <string>

#include "binding/args.hpp"
#include "binding/boxed.hpp"
#include "binding/entry.hpp"
#include "binding/exceptions.hpp"
#include "binding/py_ref.hpp"
#include "binding/type_cell.hpp"
#include "bounds/bounds.hpp"
#include "environment/environment.hpp"
#include "types/enums.hpp"
#include "variable/operators.hpp"
#include "zelkmodel/core/ops/vref.hpp"
#include "zelkmodel/io/custom_format.hpp"
#include "zelkmodel/io/var_text.hpp"

namespace zelkmodel::python {
namespace {

using VarValue = Unboxed<core::VarRef>;

// Raises PyVariableNotExistingError when the variable was removed.
bool living(const core::VarRef& var) {
  const Status s = var.check_living();
  if (!s) error_to_exception(s.error());
  return s.has_value();
}

// Raises the error of a failed result; returns nullptr for `return ok ? ... : raised(r)`.
template <class T>
PyObject* raised(const Result<T>& r) {
  return error_to_exception(r.error());
}

// A PyBounds argument as the bounds of a new variable.
std::optional<core::LazyBounds> lazy_bounds(PyObject* o) {
  const BoundsContent* bounds = bounds_content(o);
  if (bounds == nullptr) {
    // An empty result means that an exception is set, not that the variable goes without bounds:
    // None is accepted by the `OrNone` around this converter in `kNew`.
    raise(PyExc_TypeError, "expected PyBounds or None, got " + quoted_type_name(o));
    return std::nullopt;
  }
  return as_lazy(*bounds);
}

// Feeds both the docstring slot and the constructor slot, so the order and types of the arguments
// here must stay in step with the parameters of `variable_new`.
constexpr auto kNew = constructor("PyVariable", arg<Str>("name"), arg<VtypeArg>("vtype"),
                                  opt<OrNone<Rewrapped<lazy_bounds, "PyBounds">>>("bounds", "None"),
                                  opt<EnvOrNone>("env", "None"));

// Checks run in a fixed order: the arguments' types, then the inverted type (even without an
// environment), then the environment, then the core's name, existence and bounds checks.
PyObject* variable_new(PyTypeObject*, std::string_view name, types::Vtype type,
                       std::optional<core::LazyBounds> bounds, const core::ArcEnv* given) {
  if (type == types::Vtype::InvertedBinary) {
    return error_to_exception(ZelkModelError(
        ErrorKind::UnsupportedOperation,
        "cannot create an inverted binary variable directly. Use the '.inv` method or the "
        "'~' operator."));
  }
  const std::optional<core::ArcEnv> env = env_or_active(given);
  // The lookup has already set the exception when it finds no environment, so none is raised here.
  if (!env) return nullptr;
  Result<core::VarRef> var = env->insert(name, type, bounds);
  if (!var) return error_to_exception(var.error());
  return new_variable(std::move(*var));
}

constexpr auto kName = property<VarValue>("name").returns("str");
PyObject* variable_name(const core::VarRef& var) {
  const Result<std::string> name = var.name();
  return name ? py_text(*name) : raised(name);
}

constexpr auto kId = property<VarValue>("id").returns("int");
PyObject* variable_id(const core::VarRef& var) {
  // `id()` returns a bare number with no way to report a removed variable, so the check must come
  // first. Name, type and bounds need none, as their results carry the error themselves.
  if (!living(var)) return nullptr;
  return PyLong_FromUnsignedLong(var.id());
}

constexpr auto kVtype = property<VarValue>("vtype").returns("PyVtype");
PyObject* variable_vtype(const core::VarRef& var) {
  const Result<types::Vtype> vtype = var.vtype();
  return vtype ? new_enum(EnumId::Vtype, static_cast<std::uint8_t>(*vtype)) : raised(vtype);
}

constexpr auto kBounds = property<VarValue>("bounds").returns("PyBounds");
PyObject* variable_bounds(const core::VarRef& var) {
  const Result<core::Bounds> bounds = var.bounds();
  return bounds ? new_bounds(*bounds) : raised(bounds);
}

constexpr auto kEnvironment = property<VarValue>("environment").returns("PyEnvironment");
PyObject* variable_environment(const core::VarRef& var) {
  if (!living(var)) return nullptr;
  return new_environment(var.env());
}

constexpr auto kInv = method<VarValue>("inv").returns("PyVariable");
PyObject* variable_inv(const core::VarRef& var) {
  // Serves both the `inv` method and the `~` operator, so the two cannot drift apart.
  Result<core::VarRef> twin = core::ops::vref::invert(var);
  return twin ? new_variable(std::move(*twin)) : raised(twin);
}

constexpr auto kIsEqual =
    method<VarValue>("is_equal", arg<Found<variable_ref, "PyVariable", Refusal::Expected>>("other"))
        .returns("bool");
PyObject* variable_is_equal(const core::VarRef& var, const core::VarRef* other) {
  // Gives a plain bool, where `==` between two variables raises. Neither side is checked for being
  // alive.
  return PyBool_FromLong(var == *other);
}

Py_hash_t variable_hash(const core::VarRef& var) {
  const Result<std::uint64_t> h = var.hash();
  if (!h) {
    error_to_exception(h.error());
    // CPython reads -1 from a hash slot as "exception set", so it is returned just for a failure.
    return -1;
  }
  const auto signed_hash = static_cast<Py_hash_t>(*h);
  // A valid hash with all 64 bits set becomes -1 in the cast and would pass for an error, so it is
  // moved to -2; a hash of 5 stays 5.
  return signed_hash == -1 ? -2 : signed_hash;
}

PyObject* variable_str(const core::VarRef& var) {
  if (!living(var)) return nullptr;
  return py_text(io::str(var));
}

PyObject* variable_repr(const core::VarRef& var) {
  if (!living(var)) return nullptr;
  return py_text(io::repr(var));
}

PyMethodDef variable_methods[] = {
    def<kInv, variable_inv>(),
    def<kIsEqual, variable_is_equal>(),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef variable_getset[] = {
    prop<kName, variable_name>(),
    prop<kId, variable_id>(),
    prop<kVtype, variable_vtype>(),
    prop<kBounds, variable_bounds>(),
    prop<kEnvironment, variable_environment>(),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Slots wrapped in `slot_entry` receive an already unboxed variable. The two-operand arithmetic
// slots are entered raw, because for `2 * x` Python passes the variable as the second operand;
// they sort out the operands themselves. The hash slot must stay: a class that defines comparison
// without a hash becomes unhashable.
PyType_Slot variable_slots[] = {
    doc_slot<kNew>(),
    new_slot<kNew, variable_new>(),
    slot(Py_tp_dealloc, boxed_dealloc<core::VarRef>),
    slot(Py_tp_str, slot_entry<VarValue, variable_str>),
    slot(Py_tp_repr, slot_entry<VarValue, variable_repr>),
    slot(Py_tp_hash, slot_entry<VarValue, variable_hash>),
    slot(Py_nb_invert, slot_entry<VarValue, variable_inv>),
    slot(Py_nb_add, variable_add),
    slot(Py_nb_subtract, variable_subtract),
    slot(Py_nb_multiply, variable_multiply),
    slot(Py_nb_power, variable_power),
    slot(Py_nb_negative, slot_entry<VarValue, variable_negative>),
    slot(Py_tp_richcompare, variable_richcompare),
    {Py_tp_methods, variable_methods},
    {Py_tp_getset, variable_getset},
    {0, nullptr},
};

// Without the base-type flag Python code cannot subclass it, and the immutable flag forbids
// setting attributes on the class. The size must be that of the same `Boxed` type that
// `boxed_dealloc` destroys.
PyType_Spec variable_spec = {
    .name = "builtins.PyVariable",
    .basicsize = sizeof(Boxed<core::VarRef>),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    .slots = variable_slots,
};

constexpr std::array<BlockFn, 1> kBlocks = {variable_capsule_block};
TypeCell variable_cell{&variable_spec, nullptr, kBlocks};

}  // namespace

PyTypeObject* variable_type() { return variable_cell.get(); }

PyObject* new_variable(core::VarRef var) {
  return box<core::VarRef>(variable_type(), std::move(var));
}

// The pointer refers to the reference held by `o`, so the caller must keep `o` alive while using
// it.
const core::VarRef* variable_ref(PyObject* o) { return unbox_if<core::VarRef>(o, variable_type()); }

}  // namespace zelkmodel::python
