// Capsule exchange of PyVariable: the carrier is the pair (id, capsule of the environment).
#include "binding/capsule.hpp"

#include <climits>
#include <optional>
#include <utility>

#include "binding/args.hpp"
#include "binding/entry.hpp"
#include "binding/exceptions.hpp"
#include "binding/protocols.hpp"
#include "binding/py_ref.hpp"
#include "variable/variable.hpp"

namespace zelkmodel::python {
namespace {

// The capsule holds the environment; the variable is the id beside it.
constexpr CapsuleKind<core::ArcEnv> kVarCapsule{"builtins.capsule.PyVar"};

PyObject* variable_to_capsule(const core::VarRef& var) {
  PyRef id = PyRef::steal(PyLong_FromUnsignedLong(var.id()));
  if (!id) return nullptr;
  PyRef capsule = PyRef::steal(to_capsule(kVarCapsule, var.env()));
  if (!capsule) return nullptr;
  return PyTuple_Pack(2, id.get(), capsule.get());
}

// The id item: an int (or an object with __index__) that fits 32 unsigned bits.
std::optional<core::VarId> id_item(PyObject* o) {
  PyRef index = PyRef::steal(index_of(o));
  if (!index) return std::nullopt;
  const unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return std::nullopt;
  if (v > UINT32_MAX) {
    raise(PyExc_OverflowError, "out of range integral type conversion attempted");
    return std::nullopt;
  }
  return static_cast<core::VarId>(v);
}

// The carrier: (id, environment capsule).
using CarrierArg = PairOf<Rewrapped<id_item, "int">, CapsuleArg>;

PyObject* variable_from_capsule(std::pair<core::VarId, PyObject*> carrier) {
  const auto [id, capsule] = carrier;
  std::optional<core::ArcEnv> env = from_capsule(kVarCapsule, capsule);
  // The id is not checked: a missing variable fails on first use.
  return env ? new_variable(core::VarRef(std::move(*env), id)) : nullptr;
}

auto methods = method_table(
    capsule_rows<Unboxed<core::VarRef>, variable_to_capsule, variable_from_capsule, CarrierArg>());

}  // namespace

MethodBlock variable_capsule_block() { return {methods.data(), nullptr}; }

}  // namespace zelkmodel::python
