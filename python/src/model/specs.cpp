// The class PyModelSpecs: construction from Python values, getters, `satisfies` and text.
#include "model/specs.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "binding/args.hpp"
#include "binding/boxed.hpp"
#include "binding/entry.hpp"
#include "binding/protocols.hpp"
#include "binding/py_ref.hpp"
#include "binding/sequence.hpp"
#include "binding/type_cell.hpp"
#include "types/enums.hpp"
#include "zelkmodel/io/custom_format.hpp"
#include "zelkmodel/io/specs_text.hpp"
#include "zelkmodel/types/enum_set.hpp"

namespace zelkmodel::python {
namespace {

using SpecsValue = Unboxed<types::Specs>;

// ---- construction ------------------------------------------------------------------------

// A list or tuple of members of one enumeration class as their set (Inequality also adds
// LessEqual and GreaterEqual); a str, a set or an iterator is refused.
template <class Set, class E>
std::optional<Set> set_value(EnumId id, const char* param, const char* cls, PyObject* o) {
  // The lambda runs for each item and sets the exception itself, naming the expected class, so an
  // empty result here needs no further error.
  const std::optional<std::vector<E>> members =
      sequence_arg<E>(param, o, [id, cls](PyObject* item) -> std::optional<E> {
        if (const std::optional<std::uint8_t> v = enum_value(id, item)) return static_cast<E>(*v);
        cast_error(item, cls);
        return std::nullopt;
      });
  if (!members) return std::nullopt;
  // Repeated members collapse into one. An empty list gives a present but empty set, which stays
  // distinct from None: the getter later returns [] for the first and None for the second.
  return types::to_enumset(*members);
}

// An integer (or an object with __index__) from 0 to 2^64 - 1: TypeError naming the parameter
// for other types, the interpreter's OverflowError outside the range.
std::optional<std::uint64_t> max_value(const char* param, PyObject* o) {
  const PyRef index = PyRef::steal(index_of(o));
  // The comma operator runs rewrap_type_error first, to add the parameter name, and then yields
  // the empty result.
  if (!index) return rewrap_type_error(param), std::nullopt;
  const unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
  // 2^64 - 1 is a valid input and equals the error value of the call, so the pending exception
  // decides: 18446744073709551615 is accepted, while -1 and 2^64 leave an OverflowError set.
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return std::nullopt;
  return static_cast<std::uint64_t>(v);
}

// Conv takes a function of just the parameter name and the object as a template argument, so the
// enumeration id and class name are fixed here as template parameters.
template <class Set, class E, EnumId Id, AnnotationText Class>
std::optional<Set> members_arg(const char* param, PyObject* o) {
  return set_value<Set, E>(Id, param, Class.text, o);
}
using VtypesArg =
    Conv<members_arg<types::VtypeSet, types::Vtype, EnumId::Vtype, "PyVtype">, "Sequence[PyVtype]">;
using CtypesArg =
    Conv<members_arg<types::CtypeSet, types::Ctype, EnumId::Ctype, "PyCtype">, "Sequence[PyCtype]">;
using MaxArg = Conv<max_value, "SupportsIndex">;

// Each argument None for "no requirement"; the first failure ends the conversion.
constexpr auto kNew = constructor(
    "PyModelSpecs", arg<OrNone<SenseArg>>("sense"), arg<OrNone<VtypesArg>>("vtypes"),
    arg<OrNone<CtypesArg>>("constraints"), arg<OrNone<MaxArg>>("max_degree"),
    arg<OrNone<MaxArg>>("max_constraint_degree"), arg<OrNone<MaxArg>>("max_num_variables"));
// The type argument is unused because the class cannot be subclassed, so the object is built as
// PyModelSpecs in any case. An empty optional stands for None.
PyObject* specs_new(PyTypeObject*, std::optional<types::Sense> sense,
                    std::optional<types::VtypeSet> vtypes,
                    std::optional<types::CtypeSet> constraints,
                    std::optional<std::uint64_t> max_degree,
                    std::optional<std::uint64_t> max_constraint_degree,
                    std::optional<std::uint64_t> max_num_variables) {
  // The values fill the fields of types::Specs by position. The last three share one type, so
  // swapping two of them would still compile and silently exchange the limits.
  return new_model_specs(types::Specs{sense, vtypes, constraints, max_degree, max_constraint_degree,
                                      max_num_variables});
}

// ---- getters -----------------------------------------------------------------------------

// A new list of the set's members in member order, or None for an absent set.
template <class Set>
PyObject* members_list(EnumId id, std::uint8_t count, const std::optional<Set>& set) {
  if (!set) Py_RETURN_NONE;
  PyRef list = PyRef::steal(PyList_New(0));
  if (!list) return nullptr;
  // Bit i of the set stands for the member with value i: bits 0b101 give a list of members 0 and
  // 2. The count must cover the highest member, or that member would be left out.
  for (std::uint8_t i = 0; i < count; ++i) {
    if (((set->bits() >> i) & 1u) == 0) continue;
    const PyRef member = PyRef::steal(new_enum(id, i));
    // PyList_Append takes its own reference, so the PyRef releases the member after each pass; on
    // failure the unfinished list is released too.
    if (!member || PyList_Append(list.get(), member.get()) != 0) return nullptr;
  }
  return list.release();
}

constexpr auto kSense = property<SpecsValue>("sense").returns("PySense | None");
PyObject* specs_sense(const types::Specs& s) {
  if (!s.sense) Py_RETURN_NONE;
  return new_enum(EnumId::Sense, static_cast<std::uint8_t>(*s.sense));
}

constexpr auto kVtypes = property<SpecsValue>("vtypes").returns("list[PyVtype] | None");
// Each access builds a fresh list, so changing the returned list in Python leaves the specs as
// they were.
PyObject* specs_vtypes(const types::Specs& s) {
  return members_list(EnumId::Vtype, types::kNumVtypes, s.vtypes);
}

constexpr auto kConstraints = property<SpecsValue>("constraints").returns("list[PyCtype] | None");
PyObject* specs_constraints(const types::Specs& s) {
  return members_list(EnumId::Ctype, types::kNumCtypes, s.constraints);
}

constexpr auto kMaxDegree = property<SpecsValue>("max_degree").returns("int | None");
constexpr auto kMaxConstraintDegree =
    property<SpecsValue>("max_constraint_degree").returns("int | None");
constexpr auto kMaxNumVariables = property<SpecsValue>("max_num_variables").returns("int | None");
// The field is a template parameter because prop needs a distinct function for each property; one
// body thus serves the three limits.
template <std::optional<std::uint64_t> types::Specs::* Field>
PyObject* specs_count(const types::Specs& s) {
  const std::optional<std::uint64_t>& n = s.*Field;
  // This tests presence, not the number: a limit of 0 is returned as 0, and None appears just for
  // an absent limit.
  if (!n) Py_RETURN_NONE;
  return PyLong_FromUnsignedLongLong(*n);
}

// ---- satisfies and text ------------------------------------------------------------------

constexpr auto kSatisfies = method<SpecsValue>("satisfies", arg<SpecsArg>("other")).returns("bool");
// The direction matters: the receiver is tested against the requirements in the argument, so
// swapping the two can change the answer.
PyObject* specs_satisfies(const types::Specs& s, const types::Specs* required) {
  return PyBool_FromLong(s.satisfies(*required));
}

PyObject* specs_str(const types::Specs& s) { return py_text(io::str(s)); }

// ---- tables ------------------------------------------------------------------------------

PyMethodDef specs_methods[] = {
    def<kSatisfies, specs_satisfies>(),
    {nullptr, nullptr, 0, nullptr},
};

// The row of null pointers ends the table; Python reads rows until it meets a null name, so new
// properties go above it.
PyGetSetDef specs_getset[] = {
    prop<kSense, specs_sense>(),
    prop<kVtypes, specs_vtypes>(),
    prop<kConstraints, specs_constraints>(),
    prop<kMaxDegree, specs_count<&types::Specs::max_degree>>(),
    prop<kMaxConstraintDegree, specs_count<&types::Specs::max_constraint_degree>>(),
    prop<kMaxNumVariables, specs_count<&types::Specs::max_num_variables>>(),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// One function fills both the str and repr slots, so the two texts are the same. There is no
// comparison or hash slot, so Python falls back on object identity: two specs with equal fields do
// not compare equal.
PyType_Slot specs_slots[] = {
    doc_slot<kNew>(),
    new_slot<kNew, specs_new>(),
    slot(Py_tp_dealloc, boxed_dealloc<types::Specs>),
    slot(Py_tp_str, slot_entry<SpecsValue, specs_str>),
    slot(Py_tp_repr, slot_entry<SpecsValue, specs_str>),
    {Py_tp_methods, specs_methods},
    {Py_tp_getset, specs_getset},
    {0, nullptr},
};

// Py_TPFLAGS_BASETYPE is left out, which is what forbids subclassing, and IMMUTABLETYPE stops
// Python code from setting attributes on the class. The basic size must be that of the box, since
// the C++ value lies inside the object.
PyType_Spec specs_spec = {
    .name = "builtins.PyModelSpecs",
    .basicsize = sizeof(Boxed<types::Specs>),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    .slots = specs_slots,
};

TypeCell specs_cell{&specs_spec};

}  // namespace

PyTypeObject* model_specs_type() { return specs_cell.get(); }

PyObject* new_model_specs(const types::Specs& s) {
  return box<types::Specs>(model_specs_type(), s);
}

// If the class cannot be built, the exception is cleared to keep the promise that nothing is
// raised; the caller then sees the same null as for an object of another type.
const types::Specs* model_specs(PyObject* o) {
  PyTypeObject* type = model_specs_type();
  if (type == nullptr) {
    PyErr_Clear();
    return nullptr;
  }
  return unbox_if<types::Specs>(o, type);
}

}  // namespace zelkmodel::python
