// The class PyActionType: six immutable members, int conversion, repr and equality with
// members and integers.
#include "transform/interfaces/action_type.hpp"

#include <array>
#include <cstdint>
#include <string>

#include "binding/boxed.hpp"
#include "binding/entry.hpp"
#include "binding/kept_exception.hpp"
#include "binding/protocols.hpp"
#include "binding/py_ref.hpp"
#include "binding/type_cell.hpp"

namespace zelkmodel::python {
namespace {

using transform::ActionType;

constexpr std::array<ActionType, 6> kMembers = {
    ActionType::DidTransform, ActionType::DidAnalysis, ActionType::DidAnalysisTransform,
    ActionType::DidIfElse,    ActionType::DidPipeline, ActionType::DidNothing,
};

ActionType value_of(PyObject* self) { return unbox<ActionType>(self); }

using ActionValue = Unboxed<ActionType>;

PyObject* action_repr(ActionType action) {
  const std::string_view name = transform::text(action);
  return PyUnicode_FromFormat("PyActionType.%.*s", static_cast<int>(name.size()), name.data());
}

PyObject* action_int(ActionType action) { return PyLong_FromLong(static_cast<long>(action)); }

// The other operand as a signed 64-bit integer, or nullopt; a failed read is discarded
// (unless fatal, which the entry point raises).
std::optional<long long> integer_of(PyObject* o) {
  if (!PyIndex_Check(o)) return std::nullopt;
  const PyRef index = PyRef::steal(index_of(o));
  int overflow = 0;
  const long long v = index ? PyLong_AsLongLongAndOverflow(index.get(), &overflow) : -1;
  if (overflow != 0 || (v == -1 && PyErr_Occurred())) {
    clear_unless_fatal();
    return std::nullopt;
  }
  return v;
}

// Equality with a member or an integer; everything else, and ordering, declines.
PyObject* action_richcompare(ActionType action, PyObject* other, int op) {
  if (op != Py_EQ && op != Py_NE) return not_implemented();
  const long long mine = static_cast<long long>(action);
  std::optional<long long> theirs;
  if (const std::optional<ActionType> member = action_type_value(other)) {
    theirs = static_cast<long long>(*member);
  } else {
    if (PyErr_Occurred()) return nullptr;  // the class could not be built
    theirs = integer_of(other);
  }
  if (!theirs) return not_implemented();
  return PyBool_FromLong((mine == *theirs) == (op == Py_EQ));
}

PyType_Slot action_slots[] = {
    slot(Py_tp_repr, slot_entry<ActionValue, action_repr>),
    slot(Py_nb_int, slot_entry<ActionValue, action_int>),
    slot(Py_tp_richcompare, slot_entry<ActionValue, action_richcompare>),
    {0, nullptr},
};

PyType_Spec action_spec = {
    .name = "builtins.PyActionType",
    .basicsize = sizeof(Boxed<ActionType>),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    .slots = action_slots,
};

// Made once with the class, so reading a member twice gives the same object.
bool add_members(PyTypeObject* type) {
  for (const ActionType member : kMembers) {
    PyObject* o = type->tp_alloc(type, 0);
    if (o == nullptr) return false;
    unbox<ActionType>(o) = member;
    const std::string name(transform::text(member));
    if (!add_class_attribute(type, name.c_str(), o)) return false;
  }
  return true;
}

TypeCell action_cell{&action_spec, add_members};

}  // namespace

PyTypeObject* action_type_type() { return action_cell.get(); }

PyObject* new_action_type(ActionType action) { return box<ActionType>(action_type_type(), action); }

std::optional<ActionType> action_type_value(PyObject* o) {
  PyTypeObject* type = action_type_type();
  if (type == nullptr || Py_TYPE(o) != type) return std::nullopt;
  return value_of(o);
}

}  // namespace zelkmodel::python
