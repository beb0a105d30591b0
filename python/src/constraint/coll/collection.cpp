// The class PyConstraintCollection: construction, adding, replacing, removing and looking up
// constraints, size, comparators, equality, text, iteration and capsules.
#include "constraint/coll/collection.hpp"

#include <array>

#include "binding/args.hpp"
#include "binding/capsule.hpp"
#include "binding/containers.hpp"
#include "binding/entry.hpp"
#include "binding/exceptions.hpp"
#include "binding/hold.hpp"
#include "binding/py_ref.hpp"
#include "binding/result_to_py.hpp"
#include "types/enums.hpp"

namespace zelkmodel::python {
namespace {

using Content = PyConstraintCollectionContent;
using CollHold = SharedHold<Content>;
using CollHoldX = ExclusiveHold<Content>;

// Bridges a core Status to a method result: success gives a new reference to None, failure sets
// the Python exception and returns what `error_to_exception` gives. Used by the methods that
// change the collection and have nothing else to report.
PyObject* none_or_raise(const Status& s) {
  if (!s) return error_to_exception(s.error());
  Py_RETURN_NONE;
}

// True for the exact class only, since `collection_content` compares `Py_TYPE`. It is the operand
// test of both the equality slot and `+=`.
bool is_collection(PyObject* o) { return collection_content(o) != nullptr; }

// ---- construction ------------------------------------------------------------------------

constexpr auto kNew = constructor("PyConstraintCollection");
// The type argument is ignored: the class lacks `Py_TPFLAGS_BASETYPE`, so no subclass can be asked
// for. Each call gets a fresh empty cell, never one tied to a model.
PyObject* collection_new(PyTypeObject*) {
  return new_collection(Content(core::ConstraintCollection()));
}

// ---- adding ------------------------------------------------------------------------------

// Copies the constraint out and stores it; its lock is held for the addition.
PyObject* add_body(const Content& content, const ConstraintCell& cell,
                   std::optional<std::string> name) {
  // The read guard has to live until the call has copied `*constraint` into its by-value
  // parameter. The constraint's lock is therefore taken before the collection's or model's write
  // lock, the same order as in `collection_ass_subscript`; keep the two alike.
  const auto constraint = cell.read();
  return none_or_raise(content.add_constraint(*constraint, std::move(name)));
}

// Declared with the exclusive hold although the body takes a const Content: constness covers only
// the handle, while the collection behind it changes. The argument name `constr` is also the one
// `collection_ass_subscript` reports for a bad value.
constexpr auto kAdd =
    method<CollHoldX>("add_constraint", arg<ConstraintArg>("constr"), arg<OrNone<String>>("name"))
        .doc(
            "Add a constraint to the collection.\n\n"
            "Parameters\n"
            "----------\n"
            "constraint : Constraint\n"
            "    The constraint to be added.\n"
            "name : str, optional\n"
            "    The name of the constraint to be added.")
        .returns("None");
PyObject* collection_add_constraint(const Content& content, const ConstraintCell* cell,
                                    std::optional<std::string> name) {
  return add_body(content, *cell, std::move(name));
}

// `+=`: a PyConstraint, or a pair (PyConstraint, str). Anything else, or a refused hold,
// answers NotImplemented, and the interpreter raises its own TypeError; hence not a
// `slot_entry`, whose refusal raises.
PyObject* collection_inplace_add(PyObject* self, PyObject* other) {
  if (!is_collection(self)) return not_implemented();
  return guarded([&]() -> PyObject* {
    CollHoldX hold(self);
    if (!hold) return not_implemented();
    const ConstraintCell* cell = constraint_cell(other);
    std::optional<std::string> name;
    // `coll += c` leaves `name` empty, so the automatic key is used; `coll += (c, "cap")` stores
    // under "cap". A swapped pair `("cap", c)` fails the str test on its second item, keeps `cell`
    // null and ends as NotImplemented.
    if (cell == nullptr && PyTuple_Check(other) && PyTuple_GET_SIZE(other) == 2 &&
        PyUnicode_Check(PyTuple_GET_ITEM(other, 1))) {
      Py_ssize_t size = 0;
      const char* data = PyUnicode_AsUTF8AndSize(PyTuple_GET_ITEM(other, 1), &size);
      // Text with a lone surrogate has no UTF-8 form and sets an exception here. It must be
      // cleared, because NotImplemented may not be returned with an exception pending.
      if (data == nullptr) {
        PyErr_Clear();
        return not_implemented();
      }
      cell = constraint_cell(PyTuple_GET_ITEM(other, 0));
      // `data` is a buffer owned by the str object, so it is copied. Passing the size keeps a name
      // with an embedded null character whole.
      name.emplace(data, static_cast<std::size_t>(size));
    }
    if (cell == nullptr) return not_implemented();
    // `add_body` returns a new None that is only a success mark, released by PyRef. An in-place
    // operator must return the object to bind to the left-hand name, hence a new reference to
    // `self`. An addition the core refuses does raise, unlike an operand of the wrong type.
    PyRef done = PyRef::steal(add_body(*hold, *cell, std::move(name)));
    return done ? Py_NewRef(self) : nullptr;
  });
}

// ---- item access -------------------------------------------------------------------------

constexpr auto kGet = method<CollHold>("get", arg<String>("key")).returns("PyConstraint");
// The caller receives a copy in a new cell, so renaming the returned constraint leaves the stored
// one as it was. To change an entry, assign it back with `coll[key] = c`.
PyObject* collection_get(const Content& content, const std::string& key) {
  Result<core::Constraint> c = content.get(key);
  if (!c) return error_to_exception(c.error());
  return new_constraint(std::move(*c));
}

// The item slots convert as `get` and `add_constraint` do, under the same parameter names.
PyObject* collection_subscript(const Content& content, PyObject* key_o) {
  const std::optional<std::string> key = String::convert(key_o, kGet.names[0]);
  if (!key) return nullptr;
  return collection_get(content, *key);
}

// Python uses this one slot for `coll[key] = c` and `del coll[key]`; a null value marks the
// deletion. That case is refused before the key is converted, so even a key of the wrong type
// gives NotImplementedError. Success is 0, failure -1 with an exception set.
int collection_ass_subscript(const Content& content, PyObject* key_o, PyObject* value) {
  if (value == nullptr) {
    raise(PyExc_NotImplementedError, "can't delete item");
    return -1;
  }
  const std::optional<std::string> key = String::convert(key_o, kGet.names[0]);
  if (!key) return -1;
  // Two levels: an empty optional means the conversion failed and has raised, otherwise it holds
  // the pointer to the cell inside `value`.
  const std::optional<const ConstraintCell*> cell = ConstraintArg::convert(value, kAdd.names[0]);
  if (!cell) return -1;
  const auto constraint = (*cell)->read();
  const Status s = content.set_constraint(*key, *constraint);
  if (!s) return error_to_exception(s.error()), -1;
  return 0;
}

// The way to delete an entry, as `del coll[key]` is refused. A failure reported by the core is
// raised.
constexpr auto kRemove = method<CollHoldX>("remove", arg<String>("key")).returns("None");
PyObject* collection_remove(const Content& content, const std::string& key) {
  return none_or_raise(content.remove_constraint(key));
}

// Serves `len()` and, as the class defines no `nb_bool`, truth testing too: an empty collection is
// false.
Py_ssize_t collection_length(const Content& content) {
  return static_cast<Py_ssize_t>(content.len());
}

constexpr auto kCtypes = method<CollHold>("ctypes").returns("list[PyComparator]");
PyObject* collection_ctypes(const Content& content) {
  return list_of(content.ctypes(), [](core::Comparator cmp) {
    return new_enum(EnumId::Comparator, static_cast<std::uint8_t>(cmp));
  });
}

// ---- equality and text -------------------------------------------------------------------

constexpr auto kEqualContents =
    method<CollHold>("equal_contents",
                     arg<HeldArg<Content, collection_type, "PyConstraintCollection">>("other"))
        .returns("bool");
PyObject* collection_equal_contents(const Content& content, const CollHold& other) {
  return PyBool_FromLong(content.equal_contents(*other));
}

bool collection_eq(const Content& mine, const Content& theirs) { return mine.eq(theirs); }

PyObject* collection_str(const Content& content) { return result_to_py(content.str(), py_text); }

// ---- iteration ---------------------------------------------------------------------------

constexpr auto kItems = method<CollHold>("items").returns("PyConstraintCollectionIterator");

// ---- capsules ----------------------------------------------------------------------------

constexpr CapsuleKind<CollectionCell> kCcCapsule{
    "builtins.capsule.PyConstraintCollectionContent.Cc"};
constexpr CapsuleKind<ModelCell> kModelCapsule{
    "builtins.capsule.PyConstraintCollectionContent.Model"};

// The content holds exactly one of the two cells, so a null `cc_cell` guarantees a `model_cell` to
// dereference. A view goes out as its model's cell rather than as a copy of the constraints, under
// a capsule name of its own that tells the two apart.
PyObject* content_to_capsule(const Content& content) {
  if (const CollectionCell* cell = content.cc_cell()) return to_capsule(kCcCapsule, *cell);
  return to_capsule(kModelCapsule, *content.model_cell());
}

// ---- the class ---------------------------------------------------------------------------

auto collection_methods = method_table(
    std::array{
        def<kAdd, collection_add_constraint>(),
        def<kRemove, collection_remove>(),
        def<kGet, collection_get>(),
        def<kCtypes, collection_ctypes>(),
        def<kEqualContents, collection_equal_contents>(),
        def<kItems, new_collection_iterator>(),
    },
    capsule_rows<CollHold, content_to_capsule,
                 either_from_capsule<kCcCapsule, kModelCapsule, Content, new_collection>>());

// Hashing is switched off because equality looks at contents that can change. `+=` is entered
// directly since it takes its own hold; the other slots that read or change the content go through
// wrappers naming the hold they need, exclusive for item assignment.
PyType_Slot collection_slots[] = {
    doc_slot<kNew>(),
    new_slot<kNew, collection_new>(),
    slot(Py_tp_dealloc, held_dealloc<Content>),
    slot(Py_tp_str, slot_entry<CollHold, collection_str>),
    slot(Py_tp_richcompare, equality_slot<CollHold, is_collection, collection_eq>),
    slot(Py_tp_hash, PyObject_HashNotImplemented),
    slot(Py_tp_iter, slot_entry<CollHold, new_collection_iterator>),
    slot(Py_mp_length, slot_entry<CollHold, collection_length>),
    slot(Py_mp_subscript, slot_entry<CollHold, collection_subscript>),
    slot(Py_mp_ass_subscript, slot_entry<CollHoldX, collection_ass_subscript>),
    slot(Py_nb_inplace_add, collection_inplace_add),
    {Py_tp_methods, collection_methods.data()},
    {0, nullptr},
};

PyType_Spec collection_spec = {
    .name = "builtins.PyConstraintCollection",
    .basicsize = sizeof(Held<Content>),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    .slots = collection_slots,
};

// The encoding methods live in iteration.cpp. Listing a function instead of the table's address
// means the table is fetched only when the block is called.
constexpr std::array<BlockFn, 1> kBlocks = {collection_encoding_block};
TypeCell collection_cell{&collection_spec, nullptr, kBlocks};

}  // namespace

PyTypeObject* collection_type() { return collection_cell.get(); }

PyObject* new_collection(PyConstraintCollectionContent content) {
  return new_held<Content>(collection_type(), std::move(content));
}

// The pointer refers into `o` and is valid only while `o` is alive. When the class itself is
// unavailable the answer is also nullptr, as for a foreign object.
const PyConstraintCollectionContent* collection_content(PyObject* o) {
  PyTypeObject* type = collection_type();
  if (type == nullptr || Py_TYPE(o) != type) return nullptr;
  return &as_held<Content>(o)->value;
}

}  // namespace zelkmodel::python
