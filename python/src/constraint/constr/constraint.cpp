/*
 * Builds constraints from two operands and presents them to Python as objects that each box a
 * ConstraintCell. Construction runs through `make_constraint`, which brings both operands to the
 * form "expression, comparator, number", lets the core create the constraint and boxes it with
 * `new_constraint`. The accessors, comparisons and text functions then work on the cell, locking
 * it for their own short use; only the name can be written. Objects boxed over copies of one cell
 * share the constraint, so a rename through one shows in the other.
 */
#include "constraint/constr/constraint.hpp"

#include <string>

#include "binding/args.hpp"
#include "binding/boxed.hpp"
#include "binding/capsule.hpp"
#include "binding/entry.hpp"
#include "binding/exceptions.hpp"
#include "binding/py_ref.hpp"
#include "binding/result_to_py.hpp"
#include "expression/expression.hpp"
#include "types/enums.hpp"
#include "zelkmodel/core/ops/expr.hpp"
#include "zelkmodel/core/ops/vref.hpp"
#include "zelkmodel/io/constraint_text.hpp"
#include "zelkmodel/io/custom_format.hpp"

namespace zelkmodel::python {
namespace {

// 1·v in v's environment (v must exist).
Result<core::Expression> one_times(const core::VarRef& v) {
  return core::ops::expr::add(core::Expression(v.env()), v);
}

// The left side of `lhs - rhs` for two operands that are not both numbers.
Result<core::Expression> difference(const OpsOther& lhs, const OpsOther& rhs) {
  // The caller has already dealt with numbers, so an operand that is no expression must be a
  // variable; the dereferences of `var()` below rely on it. `apply_to` works in place, which is
  // why the left expression is copied first and the caller's operand stays unchanged.
  if (const PyExprContent* a = lhs.expr()) {
    core::Expression left = a->copy();
    if (Status s = apply_to(left, Arith::Sub, rhs.value); !s) {
      return std::unexpected(std::move(s.error()));
    }
    return left;
  }
  const core::VarRef& u = *lhs.var();
  if (const PyExprContent* b = rhs.expr()) return sub(u, *b);
  return core::ops::vref::sub(u, *rhs.var());
}

}  // namespace

// Collects all terms on the left and keeps `cmp` as given. `x <= 5` becomes x <= 5; `5 <= x`
// becomes -x <= -5, moving both sides across instead of flipping the comparator; `x <= y` becomes
// x - y <= 0.
PyObject* make_constraint(const OpsOther& lhs, const OpsOther& rhs, core::Comparator cmp,
                          std::optional<std::string_view> name) {
  const double* a = std::get_if<double>(&lhs.value);
  const double* b = std::get_if<double>(&rhs.value);
  // A Result needs some state from the start. This error is a placeholder: each branch that
  // reaches the check of `left` below assigns it first.
  Result<core::Expression> left = std::unexpected(ZelkModelError(ErrorKind::Internal, ""));
  double right = 0.0;
  // With two numbers there is no variable, and so no environment to build an expression in.
  if (a != nullptr && b != nullptr) {
    return raise(Exc::ZelkModel, "cannot create a constraint from two numerical values.");
  }
  if (b != nullptr) {  // expression or variable against a number
    left = lhs.expr() != nullptr ? Result<core::Expression>(lhs.expr()->copy())
                                 : one_times(*lhs.var());
    right = *b;
  } else if (a != nullptr) {  // a number against an expression or variable: both negated
    left =
        rhs.expr() != nullptr ? Result<core::Expression>(rhs.expr()->neg()) : one_times(*rhs.var());
    // `neg()` has already negated an expression, while a variable arrives here as 1·v and still
    // needs it. `left` is tested first because `one_times` may have failed, leaving no expression
    // to negate.
    if (left && rhs.var() != nullptr) left->negate();
    right = -*a;
  } else {
    left = difference(lhs, rhs);
  }
  if (!left) return error_to_exception(left.error());
  // `name` only views text owned by the caller, whereas the constraint outlives this call, so it
  // is copied. No name stays distinct from an empty one.
  std::optional<std::string> owned_name;
  if (name) owned_name.emplace(*name);
  Result<core::Constraint> c =
      core::Constraint::create(std::move(left), cmp, right, std::move(owned_name));
  if (!c) return error_to_exception(c.error());
  return new_constraint(std::move(*c));
}

namespace {

// An operand argument of the constructor: the OpsOther report under the argument's name.
using OperandArg = Rewrapped<ops_other, "PyExpression | PyVariable | _FloatLike">;

using ConstraintValue = Unboxed<ConstraintCell>;

constexpr auto kNew = constructor("PyConstraint", arg<OperandArg>("lhs"), arg<OperandArg>("rhs"),
                                  arg<ComparatorArg>("cmp"), opt<OrNone<Str>>("name", "None"));
PyObject* constraint_new(PyTypeObject*, const OpsOther& lhs, const OpsOther& rhs,
                         core::Comparator cmp, std::optional<std::string_view> name) {
  return make_constraint(lhs, rhs, cmp, name);
}

constexpr auto kLhs = property<ConstraintValue>("lhs").returns("PyExpression");
PyObject* constraint_lhs(const ConstraintCell& cell) { return new_expression(cell.read()->lhs); }

constexpr auto kRhs = property<ConstraintValue>("rhs").returns("float");
PyObject* constraint_rhs(const ConstraintCell& cell) {
  return PyFloat_FromDouble(cell.read()->rhs);
}

constexpr auto kName =
    property<ConstraintValue, ConstraintValue>("name", arg<Str>("name")).returns("str");
PyObject* constraint_name(const ConstraintCell& cell) {
  // The name is copied out and the lock released at the end of this statement, before the Python
  // string is built.
  const std::string name = cell.read()->name;
  return py_text(name);
}
// Renames the constraint in this cell only. A collection keeps its own copy, so neither its entry
// nor its key follows. A name the core refuses raises and gives -1, as a setter must.
int constraint_set_name(const ConstraintCell& cell, std::string_view name) {
  const Status s = cell.write()->set_name(std::string(name));
  if (!s) return error_to_exception(s.error()), -1;
  return 0;
}

constexpr auto kComparator = property<ConstraintValue>("comparator").returns("PyComparator");
PyObject* constraint_comparator(const ConstraintCell& cell) {
  const core::Comparator cmp = cell.read()->comparator;
  return new_enum(EnumId::Comparator, static_cast<std::uint8_t>(cmp));
}

bool is_constraint(PyObject* o) { return constraint_cell(o) != nullptr; }

// Both constraints under their read locks, the receiver's first; one cell twice is fine.
bool constraint_equal(const ConstraintCell& mine, const ConstraintCell& theirs) {
  auto a = mine.read();
  auto b = theirs.read();
  return *a == *b;
}

constexpr auto kEqualContents =
    method<ConstraintValue>("equal_contents", arg<ConstraintArg>("other")).returns("bool");
// Differs from `==` in the core comparison it calls. Both read locks are held until the result is
// known, the receiver's taken first.
PyObject* constraint_equal_contents(const ConstraintCell& cell, const ConstraintCell* other) {
  auto a = cell.read();
  auto b = other->read();
  return PyBool_FromLong(a->equal_contents(*b));
}

PyObject* constraint_str(const ConstraintCell& cell) {
  // The temporary read guard lives to the end of the full expression, so the constraint cannot
  // change while its text is being produced.
  return result_to_py(io::try_str(*cell.read()), py_text);
}

PyObject* constraint_repr(const ConstraintCell& cell) {
  return result_to_py(io::try_repr(*cell.read()), py_text);
}

constexpr CapsuleKind<ConstraintCell> kConstraintCapsule{"builtins.capsule.PyConstraint"};

auto constraint_methods =
    method_table(capsule_rows<ConstraintValue, handle_to_capsule<kConstraintCapsule>,
                              handle_from_capsule<kConstraintCapsule, new_constraint>>(),
                 std::array{def<kEqualContents, constraint_equal_contents>()});

PyGetSetDef constraint_getset[] = {
    prop<kLhs, constraint_lhs>(),
    prop<kRhs, constraint_rhs>(),
    prop<kName, constraint_name, constraint_set_name>(),
    prop<kComparator, constraint_comparator>(),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Constraints compare by value and can be renamed, so hashing is turned off: they cannot be dict
// keys or set members.
PyType_Slot constraint_slots[] = {
    doc_slot<kNew>(),
    new_slot<kNew, constraint_new>(),
    slot(Py_tp_dealloc, boxed_dealloc<ConstraintCell>),
    slot(Py_tp_str, slot_entry<ConstraintValue, constraint_str>),
    slot(Py_tp_repr, slot_entry<ConstraintValue, constraint_repr>),
    slot(Py_tp_richcompare, equality_slot<ConstraintValue, is_constraint, constraint_equal>),
    slot(Py_tp_hash, PyObject_HashNotImplemented),
    {Py_tp_methods, constraint_methods.data()},
    {Py_tp_getset, constraint_getset},
    {0, nullptr},
};

PyType_Spec constraint_spec = {
    .name = "builtins.PyConstraint",
    .basicsize = sizeof(Boxed<ConstraintCell>),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    .slots = constraint_slots,
};

TypeCell constraint_cell_type{&constraint_spec};

}  // namespace

PyTypeObject* constraint_type() { return constraint_cell_type.get(); }

// Boxes the given cell itself, so the new object shares its constraint with the other holders of
// that cell. The collection iterator uses this to hand out its snapshot cells.
PyObject* new_constraint(ConstraintCell cell) {
  return box<ConstraintCell>(constraint_type(), std::move(cell));
}

// Puts the constraint into a new cell, so the object shares it with nothing else. Passing a
// constraint instead of a cell is what selects this independent form.
PyObject* new_constraint(core::Constraint c) {
  return new_constraint(ConstraintCell::make(std::move(c)));
}

// Gives nullptr when `o` is no PyConstraint, which callers use as a type test. The cell belongs to
// `o`, so the pointer must not be kept beyond it.
const ConstraintCell* constraint_cell(PyObject* o) {
  return unbox_if<ConstraintCell>(o, constraint_type());
}

}  // namespace zelkmodel::python
