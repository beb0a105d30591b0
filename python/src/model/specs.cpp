// The class PyModelSpecs: construction from Python values, getters, `satisfies` and text.
#include "model/specs.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "binding/args.hpp"
#include "binding/boxed.hpp"
#include "binding/entry.hpp"
#include "binding/py_ref.hpp"
#include "binding/sequence.hpp"
#include "binding/type_cell.hpp"
#include "types/enums.hpp"
#include "zelkmodel/io/custom_format.hpp"
#include "zelkmodel/io/specs_text.hpp"
#include "zelkmodel/types/enum_set.hpp"

namespace zelkmodel::python {
namespace {

const types::Specs& specs_of(PyObject* self) { return unbox<types::Specs>(self); }

// ---- construction ------------------------------------------------------------------------

// Each converter: true with `out` filled (left absent for None), or false with the error set.

bool sense_arg(PyObject* o, std::optional<types::Sense>& out) {
  if (o == Py_None) return true;
  const std::optional<std::uint8_t> v = arg_enum(EnumId::Sense, "sense", o);
  if (!v) return false;
  out = static_cast<types::Sense>(*v);
  return true;
}

// A list or tuple of members of one enumeration class; a str, a set or an iterator is refused.
template <class E>
std::optional<std::vector<E>> members_arg(EnumId id, const char* param, const char* cls,
                                          PyObject* o) {
  return sequence_arg<E>(param, o, [id, cls](PyObject* item) -> std::optional<E> {
    if (const std::optional<std::uint8_t> v = enum_value(id, item)) return static_cast<E>(*v);
    cast_error(item, cls);
    return std::nullopt;
  });
}

template <class Set, class E>
bool set_arg(EnumId id, const char* param, const char* cls, PyObject* o,
             std::optional<Set>& out) {
  if (o == Py_None) return true;
  const std::optional<std::vector<E>> members = members_arg<E>(id, param, cls, o);
  if (!members) return false;
  out = types::to_enumset(*members);  // Inequality also adds LessEqual and GreaterEqual
  return true;
}

// An integer (or an object with __index__) from 0 to 2^64 - 1: TypeError naming the parameter
// for other types, the interpreter's OverflowError outside the range.
bool max_arg(const char* param, PyObject* o, std::optional<std::uint64_t>& out) {
  if (o == Py_None) return true;
  const PyRef index = PyRef::steal(PyNumber_Index(o));
  if (!index) return rewrap_type_error(param);
  const unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
  out = static_cast<std::uint64_t>(v);
  return true;
}

constexpr auto kNew = params<6>("PyModelSpecs", "sense", "vtypes", "constraints", "max_degree",
                                "max_constraint_degree", "max_num_variables");

// The arguments in signature order; the first failure ends the conversion.
std::optional<types::Specs> specs_args(PyObject* const (&arg)[6]) {
  types::Specs s;
  if (!sense_arg(arg[0], s.sense) ||
      !set_arg<types::VtypeSet, types::Vtype>(EnumId::Vtype, "vtypes", "PyVtype", arg[1],
                                              s.vtypes) ||
      !set_arg<types::CtypeSet, types::Ctype>(EnumId::Ctype, "constraints", "PyCtype", arg[2],
                                              s.constraints) ||
      !max_arg("max_degree", arg[3], s.max_degree) ||
      !max_arg("max_constraint_degree", arg[4], s.max_constraint_degree) ||
      !max_arg("max_num_variables", arg[5], s.max_num_variables)) {
    return std::nullopt;
  }
  return s;
}

PyObject* specs_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  return catch_outside([&]() -> PyObject* {
    PyObject* arg[6];
    if (!parse_tuple_args(kNew.view(), args, kwargs, arg)) return nullptr;
    const std::optional<types::Specs> s = specs_args(arg);
    if (!s) return nullptr;
    return catch_panic([&] { return new_model_specs(*s); });
  });
}

// ---- getters -----------------------------------------------------------------------------

// A new list of the set's members in member order, or None for an absent set.
template <class Set>
PyObject* members_list(EnumId id, std::uint8_t count, const std::optional<Set>& set) {
  if (!set) Py_RETURN_NONE;
  PyRef list = PyRef::steal(PyList_New(0));
  if (!list) return nullptr;
  for (std::uint8_t i = 0; i < count; ++i) {
    if (((set->bits() >> i) & 1u) == 0) continue;
    const PyRef member = PyRef::steal(new_enum(id, i));
    if (!member || PyList_Append(list.get(), member.get()) != 0) return nullptr;
  }
  return list.release();
}

PyObject* count_or_none(const std::optional<std::uint64_t>& n) {
  if (!n) Py_RETURN_NONE;
  return PyLong_FromUnsignedLongLong(*n);
}

PyObject* specs_sense(PyObject* self, void*) {
  return guarded([&]() -> PyObject* {
    const std::optional<types::Sense>& sense = specs_of(self).sense;
    if (!sense) Py_RETURN_NONE;
    return new_enum(EnumId::Sense, static_cast<std::uint8_t>(*sense));
  });
}

PyObject* specs_vtypes(PyObject* self, void*) {
  return guarded(
      [&] { return members_list(EnumId::Vtype, types::kNumVtypes, specs_of(self).vtypes); });
}

PyObject* specs_constraints(PyObject* self, void*) {
  return guarded([&] {
    return members_list(EnumId::Ctype, types::kNumCtypes, specs_of(self).constraints);
  });
}

template <std::optional<std::uint64_t> types::Specs::*Field>
PyObject* specs_count(PyObject* self, void*) {
  return guarded([&] { return count_or_none(specs_of(self).*Field); });
}

// ---- satisfies and text ------------------------------------------------------------------

constexpr auto kSatisfies = params<1>("satisfies", "other");

PyObject* specs_satisfies(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
  return catch_outside([&]() -> PyObject* {
    PyObject* arg[1];
    if (!parse_args(kSatisfies.view(), args, nargs, kwnames, arg)) return nullptr;
    const types::Specs* required = model_specs(arg[0]);
    if (required == nullptr) {
      wrong_arg("other", arg[0], "PyModelSpecs");
      return nullptr;
    }
    return catch_panic([&] { return PyBool_FromLong(specs_of(self).satisfies(*required)); });
  });
}

PyObject* specs_str(PyObject* self) {
  return guarded([&] {
    const std::string s = io::str(specs_of(self));
    return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
  });
}

// ---- tables ------------------------------------------------------------------------------

PyMethodDef specs_methods[] = {
    {"satisfies", as_cfunction(specs_satisfies), METH_FASTCALL | METH_KEYWORDS,
     "satisfies($self, other)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef specs_getset[] = {
    {"sense", specs_sense, nullptr, nullptr, nullptr},
    {"vtypes", specs_vtypes, nullptr, nullptr, nullptr},
    {"constraints", specs_constraints, nullptr, nullptr, nullptr},
    {"max_degree", specs_count<&types::Specs::max_degree>, nullptr, nullptr, nullptr},
    {"max_constraint_degree", specs_count<&types::Specs::max_constraint_degree>, nullptr,
     nullptr, nullptr},
    {"max_num_variables", specs_count<&types::Specs::max_num_variables>, nullptr, nullptr,
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot specs_slots[] = {
    {Py_tp_doc,
     const_cast<char*>("PyModelSpecs(sense, vtypes, constraints, max_degree, "
                       "max_constraint_degree, max_num_variables)\n--\n\n")},
    slot(Py_tp_new, specs_new),
    slot(Py_tp_dealloc, boxed_dealloc<types::Specs>),
    slot(Py_tp_str, specs_str),
    slot(Py_tp_repr, specs_str),
    {Py_tp_methods, specs_methods},
    {Py_tp_getset, specs_getset},
    {0, nullptr},
};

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

const types::Specs* model_specs(PyObject* o) {
  PyTypeObject* type = model_specs_type();
  if (type == nullptr) {
    PyErr_Clear();
    return nullptr;
  }
  return unbox_if<types::Specs>(o, type);
}

}  // namespace zelkmodel::python
