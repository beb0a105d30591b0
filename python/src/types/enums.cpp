/*
 * Defines six small Python classes that act as enums, all generated from the kEnums table. An
 * EnumId indexes both kEnums and kCells, so the two must keep the same order, and it selects the
 * template instances that make up one class. An instance holds just a member's position in its
 * row; names, capsule strings and integer values are derived from that position. Class attributes
 * and the objects from new_enum are separate instances, so object identity does not tell whether
 * two stand for the same member.
 */
#include "types/enums.hpp"

#include <array>
#include <string>
#include <string_view>

#include "binding/args.hpp"
#include "binding/boxed.hpp"
#include "binding/capsule.hpp"
#include "binding/entry.hpp"
#include "binding/exceptions.hpp"
#include "binding/fault_guard.hpp"
#include "binding/kept_exception.hpp"
#include "binding/protocols.hpp"
#include "binding/py_ref.hpp"
#include "binding/type_cell.hpp"
#include "zelkmodel/error/bounded_quote.hpp"

namespace zelkmodel::python {
namespace {

// An instance: the member's position, read by bodies through `Unboxed<std::uint8_t>`.
using EnumObject = Boxed<std::uint8_t>;

struct Member {
  const char* name;  // class attribute and repr
  const char* word;  // value string
};

struct EnumInfo {
  const char* qualified;  // "builtins.PyVtype"
  const char* kind;       // value-string kind word: "vtype"
  bool comparable;        // equality by member and with integers; unhashable
  // Rows with fewer than five members end in null names and words, so an index must stay below
  // count: PySense has count 2, and its entries 2 to 4 are null.
  std::array<Member, 5> members;
  std::uint8_t count;
};

// The position of a member is also the number Python sees, so int(PyVtype.Spin) is 2 and
// reordering members would change results. PyQubo's vtype getter casts core::Vtype straight to
// such a position, so the PyVtype row has to match that enum.
constexpr std::array<EnumInfo, 6> kEnums = {{
    {"builtins.PyValueSource", "value_source", false, {{{"Raw", "raw"}, {"Obj", "obj"}}}, 2},
    {"builtins.PyVtype",
     "vtype",
     true,
     {{{"Binary", "binary"},
       {"InvertedBinary", "inverted_binary"},
       {"Spin", "spin"},
       {"Integer", "integer"},
       {"Real", "real"}}},
     5},
    {"builtins.PySense", "sense", true, {{{"Min", "min"}, {"Max", "max"}}}, 2},
    {"builtins.PyCtype",
     "ctype",
     true,
     {{{"Unconstrained", "unconstrained"},
       {"Equality", "equality"},
       {"Inequality", "inequality"},
       {"LessEqual", "less_equal"},
       {"GreaterEqual", "greater_equal"}}},
     5},
    {"builtins.PyComparator", "comparator", true, {{{"Eq", "eq"}, {"Le", "le"}, {"Ge", "ge"}}}, 3},
    {"builtins.PyTranslationTarget",
     "translation_target",
     true,
     {{{"Qubo", "qubo"}, {"Lp", "lp"}, {"Mps", "mps"}, {"Bqm", "bqm"}, {"Cqm", "cqm"}}},
     5},
}};

constexpr const EnumInfo& info(EnumId id) { return kEnums[static_cast<std::size_t>(id)]; }

constexpr std::size_t kPrefix = sizeof("builtins.") - 1;
// Skips the 9 characters of the prefix, so "builtins.PyVtype" gives "PyVtype"; the result points
// into the same literal.
constexpr const char* short_name(const EnumInfo& e) { return e.qualified + kPrefix; }

std::string value_string(const EnumInfo& e, std::uint8_t value) {
  return std::string("builtins.capsule.") + e.kind + "." + e.members[value].word;
}

template <EnumId Id>
EnumObject* self_of(PyObject* o) {
  return reinterpret_cast<EnumObject*>(o);
}

template <EnumId Id>
PyObject* enum_repr(PyObject* self) {
  const EnumInfo& e = info(Id);
  return PyUnicode_FromFormat("%s.%s", short_name(e), e.members[self_of<Id>(self)->value].name);
}

template <EnumId Id>
PyObject* enum_int(PyObject* self) {
  return PyLong_FromLong(self_of<Id>(self)->value);
}

// Equality by member, or with anything that reads as a 64-bit index; all else declines.
template <EnumId Id>
PyObject* enum_richcompare(PyObject* self, PyObject* other, int op) {
  if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
  const long long mine = self_of<Id>(self)->value;
  if (Py_TYPE(other) == Py_TYPE(self)) {
    // Comparing the outcome with op == Py_EQ flips it for Py_NE: for positions 0 and 1 both sides
    // are false, which gives True.
    return PyBool_FromLong((mine == self_of<Id>(other)->value) == (op == Py_EQ));
  }
  // The enum classes set nb_int but not nb_index, so a member of another one declines here:
  // PySense.Min and PyCtype.Unconstrained are not equal though both hold 0.
  if (!PyIndex_Check(other)) Py_RETURN_NOTIMPLEMENTED;
  // Guarded: `__index__` is the other operand's own code.
  return guarded([&]() -> PyObject* {
    PyObject* index = index_of(other);
    int overflow = 0;
    const long long theirs = index != nullptr ? PyLong_AsLongLongAndOverflow(index, &overflow) : -1;
    Py_XDECREF(index);
    // -1 is both a valid number and the error mark, so it counts as a failure only with an
    // exception pending; an integer such as 2 to the 70th sets overflow instead.
    if (overflow != 0 || (theirs == -1 && PyErr_Occurred())) {
      clear_unless_fatal();
      Py_RETURN_NOTIMPLEMENTED;
    }
    return PyBool_FromLong((mine == theirs) == (op == Py_EQ));
  });
}

using EnumValue = Unboxed<std::uint8_t>;

template <EnumId Id>
PyObject* enum_to_capsule(std::uint8_t value) {
  return py_text(value_string(info(Id), value));
}

template <EnumId Id>
PyObject* enum_from_capsule(std::string_view capsule) {
  const EnumInfo& e = info(Id);
  // Only the full string matches, for example builtins.capsule.sense.max for position 1 of
  // PySense.
  for (std::uint8_t v = 0; v < e.count; ++v) {
    if (capsule == value_string(e, v)) return new_enum(Id, v);
  }
  std::string message = std::string("unknown ") + e.kind + " capsule: ";
  error::append_quote(message, capsule);
  return error_to_exception(ZelkModelError(ErrorKind::Internal, std::move(message)));
}

template <EnumId Id>
auto kMethods =
    method_table(capsule_rows<EnumValue, enum_to_capsule<Id>, enum_from_capsule<Id>, Str>());

// Identity-compared classes have no tp_richcompare row; every row before the sentinel is set.
template <EnumId Id>
auto kSlots = [] {
  constexpr bool kComparable = info(Id).comparable;
  std::array<PyType_Slot, kComparable ? 5 : 4> slots{{
      {Py_tp_repr, reinterpret_cast<void*>(enum_repr<Id>)},
      {Py_nb_int, reinterpret_cast<void*>(enum_int<Id>)},
      {Py_tp_methods, kMethods<Id>.data()},
  }};  // the last row stays the sentinel
  if constexpr (kComparable) {
    // Defining tp_richcompare without tp_hash is what makes Python mark the class unhashable.
    slots[3] = {Py_tp_richcompare, reinterpret_cast<void*>(enum_richcompare<Id>)};
  }
  return slots;
}();

template <EnumId Id>
PyType_Spec kSpec = {
    .name = info(Id).qualified,
    .basicsize = sizeof(EnumObject),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    .slots = kSlots<Id>.data(),
};

// One class attribute per member, made once with the class.
template <EnumId Id>
bool add_members(PyTypeObject* type) {
  const EnumInfo& e = info(Id);
  for (std::uint8_t v = 0; v < e.count; ++v) {
    // tp_alloc is called directly because Py_TPFLAGS_DISALLOW_INSTANTIATION leaves the class
    // without a tp_new.
    PyObject* member = type->tp_alloc(type, 0);
    if (member == nullptr) return false;
    reinterpret_cast<EnumObject*>(member)->value = v;
    if (!add_class_attribute(type, e.members[v].name, member)) return false;
  }
  return true;
}

template <EnumId Id>
TypeCell kCell{&kSpec<Id>, add_members<Id>};

std::array<TypeCell*, 6> kCells = {
    &kCell<EnumId::ValueSource>, &kCell<EnumId::Vtype>,      &kCell<EnumId::Sense>,
    &kCell<EnumId::Ctype>,       &kCell<EnumId::Comparator>, &kCell<EnumId::TranslationTarget>,
};

}  // namespace

PyTypeObject* enum_type(EnumId id) { return kCells[static_cast<std::size_t>(id)]->get(); }

// Makes a fresh object on each call. value is not checked against count, so the caller must pass a
// valid position, or a later repr would read beyond the members in use.
PyObject* new_enum(EnumId id, std::uint8_t value) {
  PyTypeObject* type = enum_type(id);
  if (type == nullptr) return nullptr;
  PyObject* o = type->tp_alloc(type, 0);
  if (o != nullptr) reinterpret_cast<EnumObject*>(o)->value = value;
  return o;
}

std::optional<std::uint8_t> enum_value(EnumId id, PyObject* object) {
  PyTypeObject* type = enum_type(id);
  if (type == nullptr) {
    // A class that could not be built counts as no match; its error is dropped so that nullopt
    // comes with no exception pending and arg_enum can raise its own.
    PyErr_Clear();
    return std::nullopt;
  }
  // The spec does not set Py_TPFLAGS_BASETYPE, so the class cannot be subclassed and an exact type
  // check misses nothing.
  if (Py_TYPE(object) != type) return std::nullopt;
  return reinterpret_cast<EnumObject*>(object)->value;
}

std::optional<std::uint8_t> arg_enum(EnumId id, const char* param, PyObject* object) {
  if (const auto v = enum_value(id, object)) return v;
  raise(PyExc_TypeError,
        "expected " + std::string(short_name(info(id))) + ", got " + quoted_type_name(object));
  rewrap_type_error(param);
  return std::nullopt;
}

}  // namespace zelkmodel::python
