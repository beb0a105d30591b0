// The analysis result classes: read-only records over a copy of one cache element.
#include "transform/info.hpp"

#include <cstdint>
#include <string>
#include <utility>

#include "binding/entry.hpp"
#include "binding/hold.hpp"
#include "binding/py_ref.hpp"
#include "binding/type_cell.hpp"
#include "types/enums.hpp"

namespace zelkmodel::python {
namespace {

using transform::BinarySpinInfo;
using transform::IfElseInfo;
using transform::IntegerToBinaryInfo;
using transform::MaxBias;
using transform::MinConstraintValues;

PyObject* float_value(double v) { return PyFloat_FromDouble(v); }
PyObject* int_value(std::int64_t v) { return PyLong_FromLongLong(v); }
// Unsigned values need their own conversion: passed through int_value, anything above 2^63 - 1
// would come out negative.
PyObject* uint_value(std::uint64_t v) { return PyLong_FromUnsignedLongLong(v); }

// A new dict of `map` in its order, each value made by `make`; nullptr with the error set.
template <class Map, class Make>
PyObject* dict_of(const Map& map, Make&& make) {
  // On any failure the partly filled dict is released by its PyRef, so callers get a complete dict
  // or nullptr.
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return nullptr;
  for (const auto& [key, value] : map) {
    const PyRef k = PyRef::steal(py_text(key));
    if (!k) return nullptr;
    const PyRef v = PyRef::steal(make(value));
    // PyDict_SetItem takes its own references to key and value, so k and v still drop theirs at
    // the end of each round.
    if (!v || PyDict_SetItem(dict.get(), k.get(), v.get()) != 0) return nullptr;
  }
  return dict.release();
}

// ---- getters -----------------------------------------------------------------------------

constexpr auto kFulfilled = property<SharedHold<IfElseInfo>>("fulfilled_condition").returns("bool");
PyObject* if_else_fulfilled(const IfElseInfo& i) { return PyBool_FromLong(i.fulfilled_condition); }

constexpr auto kMaxBiasVal = property<SharedHold<MaxBias>>("val").returns("float");
PyObject* max_bias_val(const MaxBias& i) { return float_value(i.val); }

constexpr auto kMinValuesVals =
    property<SharedHold<MinConstraintValues>>("vals").returns("dict[str, float]");
// Each read builds a new dict, so Python code that changes the result leaves the held record as it
// was.
PyObject* min_values_vals(const MinConstraintValues& i) { return dict_of(i.vals, float_value); }

using IntToBinHold = SharedHold<IntegerToBinaryInfo>;

constexpr auto kVarmap = property<IntToBinHold>("varmap").returns("dict[str, dict[str, int]]");
// The inner dict_of serves as the value maker of the outer one: {"x": {"a": 1, "b": 2}} first
// gives the dict for "x", which is then stored under its key. If an inner dict fails, its nullptr
// stops the outer loop and the exception stays pending.
PyObject* int_to_bin_varmap(const IntegerToBinaryInfo& i) {
  return dict_of(i.varmap, [](const auto& weights) { return dict_of(weights, uint_value); });
}

constexpr auto kOffsetmap = property<IntToBinHold>("offsetmap").returns("dict[str, int]");
// Offsets go through the signed conversion, so a negative one such as -3 stays negative, unlike
// the weights of varmap, which are unsigned.
PyObject* int_to_bin_offsetmap(const IntegerToBinaryInfo& i) {
  return dict_of(i.offsetmap, int_value);
}

using BinarySpinHold = SharedHold<BinarySpinInfo>;

constexpr auto kOldVtype = property<BinarySpinHold>("old_vtype").returns("PyVtype");
// The enum member is chosen by its number alone, so the native enum and the Python class must
// number their members alike.
PyObject* binary_spin_old_vtype(const BinarySpinInfo& i) {
  return new_enum(EnumId::Vtype, static_cast<std::uint8_t>(i.old_vtype));
}

constexpr auto kNewVtype = property<BinarySpinHold>("new_vtype").returns("PyVtype");
PyObject* binary_spin_new_vtype(const BinarySpinInfo& i) {
  return new_enum(EnumId::Vtype, static_cast<std::uint8_t>(i.new_vtype));
}

constexpr auto kMap = property<BinarySpinHold>("map").returns("dict[str, str]");
PyObject* binary_spin_map(const BinarySpinInfo& i) { return dict_of(i.map, py_text); }

// ---- the classes -------------------------------------------------------------------------

PyGetSetDef if_else_getset[] = {
    prop<kFulfilled, if_else_fulfilled>(),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
// The all-null entry ends the table. The finished type keeps pointing at these entries, so the
// arrays need static storage.
PyGetSetDef max_bias_getset[] = {
    prop<kMaxBiasVal, max_bias_val>(),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
PyGetSetDef min_values_getset[] = {
    prop<kMinValuesVals, min_values_vals>(),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
PyGetSetDef int_to_bin_getset[] = {
    prop<kVarmap, int_to_bin_varmap>(),
    prop<kOffsetmap, int_to_bin_offsetmap>(),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
PyGetSetDef binary_spin_getset[] = {
    prop<kOldVtype, binary_spin_old_vtype>(),
    prop<kNewVtype, binary_spin_new_vtype>(),
    prop<kMap, binary_spin_map>(),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Python code cannot call these classes to make instances; they come from the new_... functions
// below. Without Py_TPFLAGS_BASETYPE there are no subclasses either, which lets held_of compare
// types exactly. The garbage collector flag is absent, so the records need no traverse or clear
// slot; a field that held a Python object would change that.
constexpr unsigned long kFlags =
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION;

// The four element classes carry an empty docstring; PyBinarySpinInfo none.
PyType_Slot if_else_slots[] = {
    {Py_tp_doc, const_cast<char*>("")},
    slot(Py_tp_dealloc, held_dealloc<IfElseInfo>),
    {Py_tp_getset, if_else_getset},
    {0, nullptr},
};
// The slot takes a void pointer, hence the cast; Python copies the text when it creates the type
// and does not write to the literal.
PyType_Slot max_bias_slots[] = {
    {Py_tp_doc, const_cast<char*>("")},
    slot(Py_tp_dealloc, held_dealloc<MaxBias>),
    {Py_tp_getset, max_bias_getset},
    {0, nullptr},
};
PyType_Slot min_values_slots[] = {
    {Py_tp_doc, const_cast<char*>("")},
    slot(Py_tp_dealloc, held_dealloc<MinConstraintValues>),
    {Py_tp_getset, min_values_getset},
    {0, nullptr},
};
PyType_Slot int_to_bin_slots[] = {
    {Py_tp_doc, const_cast<char*>("")},
    slot(Py_tp_dealloc, held_dealloc<IntegerToBinaryInfo>),
    {Py_tp_getset, int_to_bin_getset},
    {0, nullptr},
};
PyType_Slot binary_spin_slots[] = {
    slot(Py_tp_dealloc, held_dealloc<BinarySpinInfo>),
    {Py_tp_getset, binary_spin_getset},
    {0, nullptr},
};

// Python splits the name at the last dot: "builtins" becomes the module and "IfElseInfo" the class
// name. The basic size must be that of the same Held type that new_held and held_of use for this
// class, or the value would lie outside the allocated object.
PyType_Spec if_else_spec = {.name = "builtins.IfElseInfo",
                            .basicsize = sizeof(Held<IfElseInfo>),
                            .itemsize = 0,
                            .flags = kFlags,
                            .slots = if_else_slots};
PyType_Spec max_bias_spec = {.name = "builtins.MaxBias",
                             .basicsize = sizeof(Held<MaxBias>),
                             .itemsize = 0,
                             .flags = kFlags,
                             .slots = max_bias_slots};
PyType_Spec min_values_spec = {.name = "builtins.MinConstraintValues",
                               .basicsize = sizeof(Held<MinConstraintValues>),
                               .itemsize = 0,
                               .flags = kFlags,
                               .slots = min_values_slots};
PyType_Spec int_to_bin_spec = {.name = "builtins.IntegerToBinaryInfo",
                               .basicsize = sizeof(Held<IntegerToBinaryInfo>),
                               .itemsize = 0,
                               .flags = kFlags,
                               .slots = int_to_bin_slots};
PyType_Spec binary_spin_spec = {.name = "builtins.PyBinarySpinInfo",
                                .basicsize = sizeof(Held<BinarySpinInfo>),
                                .itemsize = 0,
                                .flags = kFlags,
                                .slots = binary_spin_slots};

// Creation and recognition of a class must go through the same cell, because held_of compares
// against the type object that this cell returns.
TypeCell if_else_cell{&if_else_spec};
TypeCell max_bias_cell{&max_bias_spec};
TypeCell min_values_cell{&min_values_spec};
TypeCell int_to_bin_cell{&int_to_bin_spec};
TypeCell binary_spin_cell{&binary_spin_spec};

// The value of `o` when its type is exactly the class of `cell` (none can be subclassed).
template <class T>
const T* held_of(TypeCell& cell, PyObject* o) {
  PyTypeObject* type = cell.get();
  if (type == nullptr) {
    PyErr_Clear();  // a class that cannot be built has no instances
    return nullptr;
  }
  // The pointer leads into the Python object itself, so it is valid only while `o` is alive;
  // cache_element_from_py copies the value at once.
  return Py_TYPE(o) == type ? &as_held<T>(o)->value : nullptr;
}

}  // namespace

PyObject* new_if_else_info(const IfElseInfo& info) {
  return new_held<IfElseInfo>(if_else_cell.get(), info);
}
PyObject* new_max_bias(const MaxBias& info) { return new_held<MaxBias>(max_bias_cell.get(), info); }
PyObject* new_min_constraint_values(const MinConstraintValues& info) {
  return new_held<MinConstraintValues>(min_values_cell.get(), info);
}
// The maps can be large, so the record is taken by value and moved on: a caller that gives up its
// element pays for no copy, while one that passes an lvalue keeps its own.
PyObject* new_integer_to_binary_info(IntegerToBinaryInfo info) {
  return new_held<IntegerToBinaryInfo>(int_to_bin_cell.get(), std::move(info));
}
PyObject* new_binary_spin_info(BinarySpinInfo info) {
  return new_held<BinarySpinInfo>(binary_spin_cell.get(), std::move(info));
}

// For these accessors nullptr means only "another class" and leaves no exception pending, so
// callers can try one after the other.
const IfElseInfo* if_else_info_of(PyObject* o) { return held_of<IfElseInfo>(if_else_cell, o); }
const MaxBias* max_bias_of(PyObject* o) { return held_of<MaxBias>(max_bias_cell, o); }
const MinConstraintValues* min_constraint_values_of(PyObject* o) {
  return held_of<MinConstraintValues>(min_values_cell, o);
}
const IntegerToBinaryInfo* integer_to_binary_info_of(PyObject* o) {
  return held_of<IntegerToBinaryInfo>(int_to_bin_cell, o);
}
const BinarySpinInfo* binary_spin_info_of(PyObject* o) {
  return held_of<BinarySpinInfo>(binary_spin_cell, o);
}

}  // namespace zelkmodel::python
