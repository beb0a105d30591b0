/*
 * Implements the Python classes for a variable's bounds and for the marker of a missing limit,
 * with the conversions between a Python side and a `core::Bound`. A `PyBounds` boxes a shared
 * pointer to constant content, which is either a full `Bounds` or a `LazyBounds` whose sides may
 * be absent. Getters and equality go through `as_lazy` to treat both alike, while the texts are
 * made from the kind actually held. `bound_value` reads a side from Python and `bound_to_python`
 * writes it back, with the class `PyUnbounded` itself standing for no limit.
 */
#include "bounds/bounds.hpp"

#include "binding/args.hpp"
#include "binding/boxed.hpp"
#include "binding/capsule.hpp"
#include "binding/entry.hpp"
#include "binding/exceptions.hpp"
#include "binding/kept_exception.hpp"
#include "binding/protocols.hpp"
#include "binding/py_ref.hpp"
#include "binding/type_cell.hpp"
#include "zelkmodel/error/bounded_quote.hpp"
#include "zelkmodel/io/custom_format.hpp"
#include "zelkmodel/io/var_text.hpp"

namespace zelkmodel::python {
namespace {

using Content = std::shared_ptr<const BoundsContent>;

// ---- PyUnbounded -------------------------------------------------------------------------

constexpr const char* kUnboundedValueString = "builtins.capsule.unbounded";

constexpr auto kUnboundedNew = constructor("PyUnbounded");
// Python code calling the class lands here and gets an error; instances come from
// `unbounded_from_capsule`, which allocates directly.
PyObject* unbounded_new(PyTypeObject*) {
  return raise(Exc::ZelkModel,
               "Unbounded cannot be instantiated directly. Use the `Unbounded` type.");
}

PyObject* unbounded_str() { return PyUnicode_FromString("Unbounded"); }

PyObject* unbounded_to_capsule() { return PyUnicode_FromString(kUnboundedValueString); }

// The capsule is a plain string that carries no state, so the check is one comparison and each
// accepted call gives a fresh instance.
PyObject* unbounded_from_capsule(std::string_view capsule) {
  if (capsule != kUnboundedValueString) {
    return error_to_exception(
        ZelkModelError(ErrorKind::Internal, "unknown unbounded capsule: " + error::quote(capsule)));
  }
  PyTypeObject* type = unbounded_type();
  return type == nullptr ? nullptr : type->tp_alloc(type, 0);  // not through the refusing new
}

auto unbounded_methods =
    method_table(capsule_rows<NoReceiver, unbounded_to_capsule, unbounded_from_capsule, Str>());

PyType_Slot unbounded_slots[] = {
    doc_slot<kUnboundedNew>(),
    new_slot<kUnboundedNew, unbounded_new>(),
    slot(Py_tp_str, slot_entry<NoReceiver, unbounded_str>),
    slot(Py_tp_repr, slot_entry<NoReceiver, unbounded_str>),
    {Py_tp_methods, unbounded_methods.data()},
    {0, nullptr},
};

// The base type flag permits subclasses, whose instances `bound_value` accepts as unbounded
// through its type check.
PyType_Spec unbounded_spec = {
    .name = "builtins.PyUnbounded",
    .basicsize = sizeof(PyObject),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_IMMUTABLETYPE,
    .slots = unbounded_slots,
};

TypeCell unbounded_cell{&unbounded_spec};

// ---- PyBounds ----------------------------------------------------------------------------

using BoundsValue = Unboxed<Content>;

constexpr auto kBoundsNew =
    constructor("PyBounds", opt<BoundArg>("lower", "..."), opt<BoundArg>("upper", "..."));
PyObject* bounds_new(PyTypeObject*, std::optional<core::Bound> lower,
                     std::optional<core::Bound> upper) {
  // A side that arrives as nullopt stays absent in the content instead of being filled in here,
  // and the getter then reads it as None.
  return new_bounds(core::LazyBounds{lower, upper});
}

// Serves both `real` and `integer` in the method table, so both give a lower side of 0.0 and no
// upper limit; changing it changes both.
PyObject* bounds_real() {
  return new_bounds(core::Bounds{core::Bound::bounded(0.0), core::Bound::unbounded()});
}
PyObject* bounds_binary() {
  return new_bounds(core::Bounds{core::Bound::bounded(0.0), core::Bound::bounded(1.0)});
}
PyObject* bounds_spin() {
  return new_bounds(core::Bounds{core::Bound::bounded(-1.0), core::Bound::bounded(1.0)});
}
constexpr auto kReal = static_method("real").returns("PyBounds");
constexpr auto kInteger = static_method("integer").returns("PyBounds");
constexpr auto kBinary = static_method("binary").returns("PyBounds");
constexpr auto kSpin = static_method("spin").returns("PyBounds");

// A side as Python reads it: the class PyUnbounded itself (not an instance) when unbounded,
// None when left to the type's default.
constexpr const char* kSide = "float | type[PyUnbounded] | None";

constexpr auto kLower = property<BoundsValue>("lower").returns(kSide);
PyObject* bounds_lower(const Content& c) { return bound_to_python(as_lazy(*c).lower); }

constexpr auto kUpper = property<BoundsValue>("upper").returns(kSide);
PyObject* bounds_upper(const Content& c) { return bound_to_python(as_lazy(*c).upper); }

PyObject* bounds_str(const Content& c) {
  // Visits the alternative itself rather than `as_lazy`, so the formatter sees which kind of
  // content is held.
  return std::visit([](const auto& b) { return py_text(io::str(b)); }, *c);
}

PyObject* bounds_repr(const Content& c) {
  return std::visit([](const auto& b) { return py_text(io::repr(b)); }, *c);
}

bool is_bounds(PyObject* o) { return bounds_content(o) != nullptr; }

// Sides equal when both absent, both Unbounded, or both bounded by equal floats; the kind of
// content is not compared.
bool bounds_equal(const Content& mine, const Content& theirs) {
  // For example, the result of `real()` equals a lazy content with lower 0.0 and an unbounded
  // upper side, while a lazy content with an absent lower side differs from it.
  const core::LazyBounds a = as_lazy(*mine);
  const core::LazyBounds b = as_lazy(*theirs);
  return a.lower == b.lower && a.upper == b.upper;
}

constexpr CapsuleKind<Content> kBoundsCapsule{"builtins.capsule.PyBounds"};

PyObject* bounds_from_handle(Content c) { return box<Content>(bounds_type(), std::move(c)); }

auto bounds_methods = method_table(
    std::array{
        def<kReal, bounds_real>(),
        def<kInteger, bounds_real>(),
        def<kBinary, bounds_binary>(),
        def<kSpin, bounds_spin>(),
    },
    capsule_rows<BoundsValue, handle_to_capsule<kBoundsCapsule>,
                 handle_from_capsule<kBoundsCapsule, bounds_from_handle>>());

PyGetSetDef bounds_getset[] = {
    prop<kLower, bounds_lower>(),
    prop<kUpper, bounds_upper>(),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Equality is set without a hash slot, so the interpreter makes instances unhashable: they cannot
// be dict keys or set members.
PyType_Slot bounds_slots[] = {
    doc_slot<kBoundsNew>(),
    new_slot<kBoundsNew, bounds_new>(),
    slot(Py_tp_dealloc, boxed_dealloc<Content>),
    slot(Py_tp_str, slot_entry<BoundsValue, bounds_str>),
    slot(Py_tp_repr, slot_entry<BoundsValue, bounds_repr>),
    slot(Py_tp_richcompare, equality_slot<BoundsValue, is_bounds, bounds_equal>),
    {Py_tp_methods, bounds_methods.data()},
    {Py_tp_getset, bounds_getset},
    {0, nullptr},
};

// Without the base type flag, unlike `PyUnbounded`, this class cannot be subclassed.
PyType_Spec bounds_spec = {
    .name = "builtins.PyBounds",
    .basicsize = sizeof(Boxed<Content>),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    .slots = bounds_slots,
};

TypeCell bounds_cell{&bounds_spec};

}  // namespace

PyTypeObject* bounds_type() { return bounds_cell.get(); }
PyTypeObject* unbounded_type() { return unbounded_cell.get(); }

// The content is constant once boxed, so handles that share the pointer cannot change each other's
// bounds.
PyObject* new_bounds(BoundsContent content) {
  return box<Content>(bounds_type(), std::make_shared<const BoundsContent>(std::move(content)));
}

// The pointer is borrowed from the box and stays valid only while `o` is alive; nullptr means that
// `o` holds no bounds.
const BoundsContent* bounds_content(PyObject* o) {
  const Content* c = unbox_if<Content>(o, bounds_type());
  return c == nullptr ? nullptr : c->get();
}

// A full `Bounds` turns into a lazy one with both sides present, so 0.0 to 1.0 keeps both numbers
// and neither side reads as absent.
core::LazyBounds as_lazy(const BoundsContent& content) {
  if (const auto* b = std::get_if<core::Bounds>(&content)) return {b->lower, b->upper};
  return std::get<core::LazyBounds>(content);
}

// The return value tells success from failure, because nullopt in `side` is a valid result for
// None. On false an exception is set and `side` is left as it was.
bool bound_value(PyObject* o, std::optional<core::Bound>& side) {
  PyTypeObject* unbounded = unbounded_type();
  if (unbounded == nullptr) return false;
  // The class object is matched by identity before any conversion runs, which is the form
  // `bound_to_python` gives back, so a side that was read can be passed in again.
  if (o == reinterpret_cast<PyObject*>(unbounded)) {
    side = core::Bound::unbounded();
    return true;
  }
  if (o == Py_None) {
    side = std::nullopt;
    return true;
  }
  const double v = double_of(o);
  // -1.0 is also a legitimate bound: only together with a pending exception does it mean failure,
  // so a plain -1.0 becomes a bounded side.
  if (!(v == -1.0 && PyErr_Occurred())) {
    side = core::Bound::bounded(v);
    return true;
  }
  // A fatal error ends the conversion as it is; any other is cleared so that the instance check
  // below can run and the refusal can use this module's text.
  if (!clear_unless_fatal()) return false;
  // Instances are tried only after the number conversion, so a subclass instance that converts to
  // a float counts as that number, not as unbounded.
  if (PyObject_TypeCheck(o, unbounded)) {
    side = core::Bound::unbounded();
    return true;
  }
  raise(Exc::ZelkModel, "Expected float, None, or 'Unbounded'");
  return false;
}

PyObject* bound_to_python(const std::optional<core::Bound>& side) {
  if (!side) Py_RETURN_NONE;
  if (!side->is_bounded()) {
    PyTypeObject* unbounded = unbounded_type();
    // The cell keeps its own reference to the class, so the caller needs a new one to own.
    return unbounded == nullptr ? nullptr : Py_NewRef(reinterpret_cast<PyObject*>(unbounded));
  }
  return PyFloat_FromDouble(side->value());
}

}  // namespace zelkmodel::python
