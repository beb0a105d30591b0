// Term iteration of PyExpression: the iterator and the term view classes.
#include "expression/terms.hpp"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "binding/boxed.hpp"
#include "binding/containers.hpp"
#include "binding/entry.hpp"
#include "binding/exceptions.hpp"
#include "binding/hold.hpp"
#include "binding/py_ref.hpp"
#include "binding/type_cell.hpp"
#include "expression/expression.hpp"
#include "variable/variable.hpp"

namespace zelkmodel::python {
namespace {

// ---- the snapshot ------------------------------------------------------------------------

// The terms of an expression as they were when `items()` ran. The ids of all terms sit in one
// vector, so a snapshot costs two allocations however many terms it holds.
struct TermSnapshot {
  // One term: the slice of `ids` that starts at `begin` and has `size` elements, plus its
  // coefficient. A constant, a linear term on id 7 and a quadratic term on ids 7 and 9 give `ids`
  // = 7, 7, 9 and the slices (0, 0), (0, 1) and (1, 2).
  struct Entry {
    // An offset and not a pointer, since `ids` reallocates while the snapshot is being filled.
    std::size_t begin;
    std::size_t size;
    double bias;
  };

  explicit TermSnapshot(core::ArcEnv e) : env(std::move(e)) {}

  // The span borrows from `ids` and is valid while the snapshot lives unchanged. A constant term
  // gives an empty span.
  [[nodiscard]] std::span<const core::VarId> ids_of(const Entry& entry) const noexcept {
    return std::span<const core::VarId>(ids).subspan(entry.begin, entry.size);
  }

  // `size`, `item` and `next` serve `snapshot_next`, the iternext slot instantiated over this
  // type.
  [[nodiscard]] std::size_t size() const noexcept { return entries.size(); }
  // (term view, coefficient)
  [[nodiscard]] PyObject* item(std::size_t i) const;

  // Shared by all terms: `item` pairs it with the stored ids to make variable handles.
  core::ArcEnv env;
  std::vector<core::VarId> ids;
  std::vector<Entry> entries;
  std::size_t next = 0;  // stays at entries.size() once exhausted
};

// Copies the term walk; runs under the content's read lock and builds no Python object.
TermSnapshot snapshot(const core::Expression& e) {
  TermSnapshot s(e.env());
  for (const core::ExprTerm& term : e.items()) {
    const std::span<const core::VarId> ids = term.ids();
    // The entry must be recorded before its ids are appended, because `s.ids.size()` is the start
    // of the slice only until then.
    s.entries.push_back({s.ids.size(), ids.size(), term.bias()});
    s.ids.insert(s.ids.end(), ids.begin(), ids.end());
  }
  return s;
}

// ---- the views ---------------------------------------------------------------------------

using VarPair = std::array<core::VarRef, 2>;
using VarList = std::vector<core::VarRef>;

// "{head}({names})": the names of `vars` joined by ", ", looked up in order; the first
// missing variable raises and no text is built.
PyObject* names_text(const char* head, std::span<const core::VarRef> vars) {
  std::string out(head);
  out += '(';
  for (std::size_t i = 0; i < vars.size(); ++i) {
    // Names are looked up on every call and not stored in the view, so the text depends on the
    // environment at the time of str(), not at the time of iteration.
    const Result<std::string> name = vars[i].name();
    if (!name) return error_to_exception(name.error());
    // The separator goes before every name but the first: the head "Quadratic" with variables
    // named x and y gives "Quadratic(x, y)".
    if (i > 0) out += ", ";
    out += *name;
  }
  out += ')';
  return py_text(out);
}

// Takes no receiver, since the view stores nothing; the offset itself is the coefficient yielded
// beside it.
PyObject* constant_str() { return PyUnicode_FromString("Constant()"); }

using LinearValue = Unboxed<core::VarRef>;
using QuadraticValue = Unboxed<VarPair>;
using HigherOrderValue = Unboxed<VarList>;

PyObject* linear_str(const core::VarRef& var) { return names_text("Linear", {&var, 1}); }

constexpr auto kVar = property<LinearValue>("var").returns("PyVariable");
PyObject* linear_var(const core::VarRef& var) { return new_variable(var); }

PyObject* quadratic_str(const VarPair& vars) { return names_text("Quadratic", vars); }

constexpr auto kVarA = property<QuadraticValue>("var_a").returns("PyVariable");
PyObject* quadratic_var_a(const VarPair& vars) { return new_variable(vars[0]); }

constexpr auto kVarB = property<QuadraticValue>("var_b").returns("PyVariable");
PyObject* quadratic_var_b(const VarPair& vars) { return new_variable(vars[1]); }

PyObject* higher_order_str(const VarList& vars) { return names_text("HigherOrder", vars); }

constexpr auto kVars = property<HigherOrderValue>("vars").returns("list[PyVariable]");
PyObject* higher_order_vars(const VarList& vars) {
  // Builds a new list on each access, so a caller that changes the list leaves the view as it was.
  return list_of(vars, [](const core::VarRef& v) { return new_variable(v); });
}

// `__match_args__` for positional class patterns.
bool set_match_args(PyTypeObject* type, std::initializer_list<const char*> names) {
  PyRef tuple = PyRef::steal(PyTuple_New(static_cast<Py_ssize_t>(names.size())));
  if (!tuple) return false;
  Py_ssize_t i = 0;
  for (const char* name : names) {
    PyObject* s = PyUnicode_InternFromString(name);
    // Returning here lets the PyRef free the tuple, including any names already placed in it.
    if (s == nullptr) return false;
    PyTuple_SET_ITEM(tuple.get(), i++, s);
  }
  return add_class_attribute(type, "__match_args__", tuple.release());
}

// The names must match the properties in the getset tables, and their order is the positional
// order of class patterns: `case PyQuadratic(a, b)` binds `a` to `var_a` and `b` to `var_b`.
bool linear_init(PyTypeObject* type) { return set_match_args(type, {"var"}); }
bool quadratic_init(PyTypeObject* type) { return set_match_args(type, {"var_a", "var_b"}); }
bool higher_order_init(PyTypeObject* type) { return set_match_args(type, {"vars"}); }

// The views may be subclassed from Python, yet no subclass instance can be made: the classes
// have no constructor, and object.__new__ refuses a subclass of a class without one. Should
// one exist all the same, `boxed_dealloc` serves it: it frees through the instance's own type
// and releases that type, after the interpreter has cleared the subclass's dict.
constexpr unsigned long kViewFlags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE |
                                     Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION;

// There is no dealloc slot because an instance owns nothing beyond its object header; the
// interpreter's default for heap types is enough.
PyType_Slot constant_slots[] = {
    slot(Py_tp_str, slot_entry<NoReceiver, constant_str>),
    {0, nullptr},
};

PyType_Spec constant_spec = {
    .name = "builtins.PyConstant",
    .basicsize = sizeof(PyObject),
    .itemsize = 0,
    .flags = kViewFlags,
    .slots = constant_slots,
};

PyGetSetDef linear_getset[] = {
    prop<kVar, linear_var>(),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot linear_slots[] = {
    slot(Py_tp_dealloc, boxed_dealloc<core::VarRef>),
    slot(Py_tp_str, slot_entry<LinearValue, linear_str>),
    {Py_tp_getset, linear_getset},
    {0, nullptr},
};

// `basicsize` has to agree with the boxed type named in the dealloc slot and used by `new_view`,
// or the stored value would not fit the allocation.
PyType_Spec linear_spec = {
    .name = "builtins.PyLinear",
    .basicsize = sizeof(Boxed<core::VarRef>),
    .itemsize = 0,
    .flags = kViewFlags,
    .slots = linear_slots,
};

PyGetSetDef quadratic_getset[] = {
    prop<kVarA, quadratic_var_a>(),
    prop<kVarB, quadratic_var_b>(),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot quadratic_slots[] = {
    slot(Py_tp_dealloc, boxed_dealloc<VarPair>),
    slot(Py_tp_str, slot_entry<QuadraticValue, quadratic_str>),
    {Py_tp_getset, quadratic_getset},
    {0, nullptr},
};

PyType_Spec quadratic_spec = {
    .name = "builtins.PyQuadratic",
    .basicsize = sizeof(Boxed<VarPair>),
    .itemsize = 0,
    .flags = kViewFlags,
    .slots = quadratic_slots,
};

PyGetSetDef higher_order_getset[] = {
    prop<kVars, higher_order_vars>(),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot higher_order_slots[] = {
    slot(Py_tp_dealloc, boxed_dealloc<VarList>),
    slot(Py_tp_str, slot_entry<HigherOrderValue, higher_order_str>),
    {Py_tp_getset, higher_order_getset},
    {0, nullptr},
};

PyType_Spec higher_order_spec = {
    .name = "builtins.PyHigherOrder",
    .basicsize = sizeof(Boxed<VarList>),
    .itemsize = 0,
    .flags = kViewFlags,
    .slots = higher_order_slots,
};

// No init function: a constant has no attribute to match by position, so it gets no
// `__match_args__`.
TypeCell constant_cell{&constant_spec};
TypeCell linear_cell{&linear_spec, linear_init};
TypeCell quadratic_cell{&quadratic_spec, quadratic_init};
TypeCell higher_order_cell{&higher_order_spec, higher_order_init};

// The view of one term, chosen by its number of variables alone.
PyObject* new_view(const core::ArcEnv& env, std::span<const core::VarId> ids) {
  switch (ids.size()) {
    case 0: {
      // `tp_alloc` alone makes a complete object here, as there is no C++ value to construct. The
      // type is checked first because it is dereferenced.
      PyTypeObject* type = constant_type();
      return type == nullptr ? nullptr : type->tp_alloc(type, 0);
    }
    case 1:
      return box<core::VarRef>(linear_type(), env, ids[0]);
    case 2:
      return box<VarPair>(quadratic_type(),
                          VarPair{core::VarRef(env, ids[0]), core::VarRef(env, ids[1])});
    // Reached with three or more ids. The handles are gathered in a vector that is then moved into
    // the box.
    default: {
      VarList vars;
      vars.reserve(ids.size());
      for (const core::VarId id : ids) vars.emplace_back(env, id);
      return box<VarList>(higher_order_type(), std::move(vars));
    }
  }
}

// ---- the iterator ------------------------------------------------------------------------

PyObject* TermSnapshot::item(std::size_t i) const {
  // The index is not checked, so `i` must be below `size()`. Each call makes a new view and a new
  // tuple; nothing is cached.
  const Entry& entry = entries[i];
  return tuple_of({new_view(env, ids_of(entry)), PyFloat_FromDouble(entry.bias)});
}

// The iterator returns itself from iter() and `next` never goes back, so it can be walked once. A
// second loop over the same object yields nothing; calling `items()` again starts afresh.
PyType_Slot iterator_slots[] = {
    slot(Py_tp_dealloc, held_dealloc<TermSnapshot>),
    slot(Py_tp_iter, iterator_self),
    slot(Py_tp_iternext, snapshot_next<TermSnapshot>),
    {0, nullptr},
};

PyType_Spec iterator_spec = {
    .name = "builtins.PyExpressionIterator",
    .basicsize = sizeof(Held<TermSnapshot>),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    .slots = iterator_slots,
};

TypeCell iterator_cell{&iterator_spec};

// ---- PyExpression.items ------------------------------------------------------------------

using ExprHold = SharedHold<PyExprContent>;

constexpr auto kItems = method<ExprHold>("items").returns("PyExpressionIterator");
PyObject* expression_items(const PyExprContent& c) {
  // The whole walk is copied up front and the lock is released before the iterator exists. A loop
  // body may therefore change the expression, and the iterator goes on yielding the terms as they
  // were.
  TermSnapshot s = c.read([](const core::Expression& e) { return snapshot(e); });
  return new_held<TermSnapshot>(expression_iterator_type(), std::move(s));
}

PyMethodDef items_methods[] = {
    def<kItems, expression_items>(),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// The null second member means this block adds a method but no properties.
MethodBlock expression_items_block() { return {items_methods, nullptr}; }

PyTypeObject* expression_iterator_type() { return iterator_cell.get(); }
PyTypeObject* constant_type() { return constant_cell.get(); }
PyTypeObject* linear_type() { return linear_cell.get(); }
PyTypeObject* quadratic_type() { return quadratic_cell.get(); }
PyTypeObject* higher_order_type() { return higher_order_cell.get(); }

}  // namespace zelkmodel::python
