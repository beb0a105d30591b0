// The class PyConstraintCollection: construction, adding, replacing, removing and looking up
// constraints, size, comparators, equality, text, iteration and capsules.
#include "constraint/coll/collection.hpp"

#include <array>

#include "binding/args.hpp"
#include "binding/capsule.hpp"
#include "binding/entry.hpp"
#include "binding/exceptions.hpp"
#include "binding/hold.hpp"
#include "binding/py_ref.hpp"
#include "types/enums.hpp"

namespace zelkmodel::python {
namespace {

using Content = PyConstraintCollectionContent;
using CollHold = SharedHold<Content>;
using CollHoldX = ExclusiveHold<Content>;

PyObject* none_or_raise(const Status& s) {
  if (!s) return error_to_exception(s.error());
  Py_RETURN_NONE;
}

bool is_collection(PyObject* o) { return collection_content(o) != nullptr; }

// ---- arguments ---------------------------------------------------------------------------

// A PyConstraint argument, or nullptr with "argument '{param}': ..." set.
const ConstraintCell* constraint_arg(const char* param, PyObject* o) {
  if (const ConstraintCell* cell = constraint_cell(o)) return cell;
  wrong_arg(param, o, "PyConstraint");
  return nullptr;
}

// A key argument as an owned string (the borrowed text dies with its object).
std::optional<std::string> key_arg(PyObject* o) {
  const std::optional<std::string_view> key = arg_str("key", o);
  if (!key) return std::nullopt;
  return std::string(*key);
}

// ---- construction ------------------------------------------------------------------------

constexpr auto kNew = params<0>("PyConstraintCollection");

PyObject* collection_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  return catch_outside([&]() -> PyObject* {
    if (!parse_tuple_args(kNew.view(), args, kwargs, nullptr)) return nullptr;
    return catch_panic([] { return new_collection(Content(core::ConstraintCollection())); });
  });
}

// ---- adding ------------------------------------------------------------------------------

// Copies the constraint out and stores it; its lock is held for the addition.
PyObject* add_body(const Content& content, const ConstraintCell& cell,
                   std::optional<std::string> name) {
  const auto constraint = cell.read();
  return none_or_raise(content.add_constraint(*constraint, std::move(name)));
}

constexpr auto kAdd = params<2>("add_constraint", "constr", "name");

PyObject* collection_add_constraint(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames) {
  return catch_outside([&]() -> PyObject* {
    PyObject* arg[2];
    if (!parse_args(kAdd.view(), args, nargs, kwnames, arg)) return nullptr;
    const ConstraintCell* cell = constraint_arg("constr", arg[0]);
    if (cell == nullptr) return nullptr;
    std::optional<std::string> name;
    if (arg[1] != Py_None) {
      const std::optional<std::string_view> given = arg_str("name", arg[1]);
      if (!given) return nullptr;
      name.emplace(*given);
    }
    CollHoldX hold(self);
    if (!hold) return CollHoldX::refused();
    return catch_panic([&] { return add_body(*hold, *cell, std::move(name)); });
  });
}

// `+=`: a PyConstraint, or a pair (PyConstraint, str). Anything else, or a refused hold,
// answers NotImplemented, and the interpreter raises its own TypeError.
PyObject* collection_inplace_add(PyObject* self, PyObject* other) {
  if (!is_collection(self)) return not_implemented();
  return catch_outside([&]() -> PyObject* {
    CollHoldX hold(self);
    if (!hold) return not_implemented();
    const ConstraintCell* cell = constraint_cell(other);
    std::optional<std::string> name;
    if (cell == nullptr && PyTuple_Check(other) && PyTuple_GET_SIZE(other) == 2 &&
        PyUnicode_Check(PyTuple_GET_ITEM(other, 1))) {
      Py_ssize_t size = 0;
      const char* data = PyUnicode_AsUTF8AndSize(PyTuple_GET_ITEM(other, 1), &size);
      if (data == nullptr) {
        PyErr_Clear();
        return not_implemented();
      }
      cell = constraint_cell(PyTuple_GET_ITEM(other, 0));
      name.emplace(data, static_cast<std::size_t>(size));
    }
    if (cell == nullptr) return not_implemented();
    return catch_panic([&]() -> PyObject* {
      PyRef done = PyRef::steal(add_body(*hold, *cell, std::move(name)));
      return done ? Py_NewRef(self) : nullptr;
    });
  });
}

// ---- item access -------------------------------------------------------------------------

PyObject* get_body(const Content& content, std::string_view key) {
  Result<core::Constraint> c = content.get(key);
  if (!c) return error_to_exception(c.error());
  return new_constraint(std::move(*c));
}

PyObject* collection_subscript(PyObject* self, PyObject* key) {
  return catch_outside([&]() -> PyObject* {
    const std::optional<std::string> k = key_arg(key);
    if (!k) return nullptr;
    CollHold hold(self);
    if (!hold) return CollHold::refused();
    return catch_panic([&] { return get_body(*hold, *k); });
  });
}

int collection_ass_subscript(PyObject* self, PyObject* key, PyObject* value) {
  return catch_outside([&]() -> int {
    if (value == nullptr) {
      PyErr_SetString(PyExc_NotImplementedError, "can't delete item");
      return -1;
    }
    const std::optional<std::string> k = key_arg(key);
    if (!k) return -1;
    const ConstraintCell* cell = constraint_arg("constr", value);
    if (cell == nullptr) return -1;
    CollHoldX hold(self);
    if (!hold) return CollHoldX::refused(), -1;
    return catch_panic([&]() -> int {
      const auto constraint = cell->read();
      const Status s = hold->set_constraint(*k, *constraint);
      if (!s) return error_to_exception(s.error()), -1;
      return 0;
    });
  });
}

constexpr auto kGet = params<1>("get", "key");
constexpr auto kRemove = params<1>("remove", "key");

PyObject* collection_get(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  return catch_outside([&]() -> PyObject* {
    PyObject* arg[1];
    if (!parse_args(kGet.view(), args, nargs, kwnames, arg)) return nullptr;
    const std::optional<std::string> key = key_arg(arg[0]);
    if (!key) return nullptr;
    CollHold hold(self);
    if (!hold) return CollHold::refused();
    return catch_panic([&] { return get_body(*hold, *key); });
  });
}

PyObject* collection_remove(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
  return catch_outside([&]() -> PyObject* {
    PyObject* arg[1];
    if (!parse_args(kRemove.view(), args, nargs, kwnames, arg)) return nullptr;
    const std::optional<std::string> key = key_arg(arg[0]);
    if (!key) return nullptr;
    CollHoldX hold(self);
    if (!hold) return CollHoldX::refused();
    return catch_panic([&] { return none_or_raise(hold->remove_constraint(*key)); });
  });
}

Py_ssize_t collection_length(PyObject* self) {
  return catch_outside([&]() -> Py_ssize_t {
    CollHold hold(self);
    if (!hold) return CollHold::refused(), -1;
    return catch_panic([&] { return static_cast<Py_ssize_t>(hold->len()); });
  });
}

PyObject* collection_ctypes(PyObject* self, PyObject*) {
  return catch_outside([&]() -> PyObject* {
    CollHold hold(self);
    if (!hold) return CollHold::refused();
    return catch_panic([&]() -> PyObject* {
      const std::vector<core::Comparator> cmps = hold->ctypes();
      PyRef list = PyRef::steal(PyList_New(std::ssize(cmps)));
      if (!list) return nullptr;
      for (std::size_t i = 0; i < cmps.size(); ++i) {
        PyObject* o = new_enum(EnumId::Comparator, static_cast<std::uint8_t>(cmps[i]));
        if (o == nullptr) return nullptr;
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), o);
      }
      return list.release();
    });
  });
}

// ---- equality and text -------------------------------------------------------------------

constexpr auto kEqualContents = params<1>("equal_contents", "other");

PyObject* collection_equal_contents(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames) {
  return catch_outside([&]() -> PyObject* {
    PyObject* arg[1];
    if (!parse_args(kEqualContents.view(), args, nargs, kwnames, arg)) return nullptr;
    if (!is_collection(arg[0])) {
      return wrong_arg("other", arg[0], "PyConstraintCollection"), nullptr;
    }
    CollHold other(arg[0]);
    if (!other) return CollHold::refused();
    CollHold hold(self);
    if (!hold) return CollHold::refused();
    return catch_panic([&] { return PyBool_FromLong(hold->equal_contents(*other)); });
  });
}

PyObject* collection_richcompare(PyObject* self, PyObject* other, int op) {
  if (op == Py_NE) return negate_equality(self, other);
  if (op != Py_EQ || !is_collection(self) || !is_collection(other)) return not_implemented();
  return catch_outside([&]() -> PyObject* {
    CollHold hold(self);
    if (!hold) return not_implemented();
    CollHold theirs(other);
    if (!theirs) return not_implemented();
    return catch_panic([&] { return PyBool_FromLong(hold->eq(*theirs)); });
  });
}

PyObject* collection_str(PyObject* self) {
  return catch_outside([&]() -> PyObject* {
    CollHold hold(self);
    if (!hold) return CollHold::refused();
    return catch_panic([&] { return py_text(hold->str()); });
  });
}

// ---- iteration ---------------------------------------------------------------------------

PyObject* collection_iter(PyObject* self) {
  return catch_outside([&]() -> PyObject* {
    CollHold hold(self);
    if (!hold) return CollHold::refused();
    return catch_panic([&] { return new_collection_iterator(*hold); });
  });
}

PyObject* collection_items(PyObject* self, PyObject*) { return collection_iter(self); }

// ---- capsules ----------------------------------------------------------------------------

constexpr CapsuleKind<CollectionCell> kCcCapsule{
    "builtins.capsule.PyConstraintCollectionContent.Cc"};
constexpr CapsuleKind<ModelCell> kModelCapsule{
    "builtins.capsule.PyConstraintCollectionContent.Model"};

PyObject* content_to_capsule(const Content& content) {
  if (const CollectionCell* cell = content.cc_cell()) return to_capsule(kCcCapsule, *cell);
  return to_capsule(kModelCapsule, *content.model_cell());
}

// The content in a capsule of either name; nullopt with ValueError for any other capsule.
std::optional<Content> content_from_capsule(PyObject* capsule) {
  if (capsule_is(kCcCapsule, capsule)) {
    if (std::optional<CollectionCell> cell = from_capsule(kCcCapsule, capsule)) {
      return Content(std::move(*cell));
    }
    return std::nullopt;
  }
  if (capsule_is(kModelCapsule, capsule)) {
    if (std::optional<ModelCell> model = from_capsule(kModelCapsule, capsule)) {
      return Content(std::move(*model));
    }
    return std::nullopt;
  }
  PyErr_SetString(PyExc_ValueError, "input is an unexpected capsule type.");
  return std::nullopt;
}

PyObject* collection_to_capsule(PyObject* self, PyObject*) {
  return catch_outside([&]() -> PyObject* {
    CollHold hold(self);
    if (!hold) return CollHold::refused();
    return catch_panic([&] { return content_to_capsule(*hold); });
  });
}

PyObject* collection_from_capsule(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames) {
  return catch_outside([&]() -> PyObject* {
    PyObject* capsule = parse_capsule_args(args, nargs, kwnames);
    if (capsule == nullptr) return nullptr;
    return catch_panic([&]() -> PyObject* {
      std::optional<Content> content = content_from_capsule(capsule);
      return content ? new_collection(std::move(*content)) : nullptr;
    });
  });
}

// ---- the class ---------------------------------------------------------------------------

constexpr const char* kAddDoc =
    "add_constraint($self, constr, name)\n--\n\n"
    "Add a constraint to the collection.\n\n"
    "Parameters\n"
    "----------\n"
    "constraint : Constraint\n"
    "    The constraint to be added.\n"
    "name : str, optional\n"
    "    The name of the constraint to be added.";

PyMethodDef collection_methods[] = {
    {"add_constraint", as_cfunction(collection_add_constraint), METH_FASTCALL | METH_KEYWORDS,
     kAddDoc},
    {"remove", as_cfunction(collection_remove), METH_FASTCALL | METH_KEYWORDS,
     "remove($self, key)\n--\n\n"},
    {"get", as_cfunction(collection_get), METH_FASTCALL | METH_KEYWORDS,
     "get($self, key)\n--\n\n"},
    {"ctypes", as_cfunction(collection_ctypes), METH_NOARGS, "ctypes($self)\n--\n\n"},
    {"equal_contents", as_cfunction(collection_equal_contents), METH_FASTCALL | METH_KEYWORDS,
     "equal_contents($self, other)\n--\n\n"},
    {"items", as_cfunction(collection_items), METH_NOARGS, "items($self)\n--\n\n"},
    {"_to_capsule", as_cfunction(collection_to_capsule), METH_NOARGS,
     "_to_capsule($self)\n--\n\n"},
    {"_from_capsule", as_cfunction(collection_from_capsule),
     METH_FASTCALL | METH_KEYWORDS | METH_STATIC, "_from_capsule(capsule)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot collection_slots[] = {
    {Py_tp_doc, const_cast<char*>("PyConstraintCollection()\n--\n\n")},
    slot(Py_tp_new, collection_new),
    slot(Py_tp_dealloc, held_dealloc<Content>),
    slot(Py_tp_str, collection_str),
    slot(Py_tp_richcompare, collection_richcompare),
    slot(Py_tp_hash, PyObject_HashNotImplemented),
    slot(Py_tp_iter, collection_iter),
    slot(Py_mp_length, collection_length),
    slot(Py_mp_subscript, collection_subscript),
    slot(Py_mp_ass_subscript, collection_ass_subscript),
    slot(Py_nb_inplace_add, collection_inplace_add),
    {Py_tp_methods, collection_methods},
    {0, nullptr},
};

PyType_Spec collection_spec = {
    .name = "builtins.PyConstraintCollection",
    .basicsize = sizeof(Held<Content>),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    .slots = collection_slots,
};

constexpr std::array<BlockFn, 1> kBlocks = {collection_encoding_block};
TypeCell collection_cell{&collection_spec, nullptr, kBlocks};

}  // namespace

PyTypeObject* collection_type() { return collection_cell.get(); }

PyObject* new_collection(PyConstraintCollectionContent content) {
  return new_held<Content>(collection_type(), std::move(content));
}

const PyConstraintCollectionContent* collection_content(PyObject* o) {
  PyTypeObject* type = collection_type();
  if (type == nullptr || Py_TYPE(o) != type) return nullptr;
  return &as_held<Content>(o)->value;
}

}  // namespace zelkmodel::python
