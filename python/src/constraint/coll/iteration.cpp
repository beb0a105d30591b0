// Iteration over a PyConstraintCollection (PyConstraintCollectionIterator), and its encoding
// and decoding.
#include <optional>
#include <utility>
#include <vector>

#include "binding/containers.hpp"
#include "binding/entry.hpp"
#include "binding/hold.hpp"
#include "constraint/coll/collection.hpp"
#include "serializer/codec_methods.hpp"
#include "zelkmodel/serializer/encodables/constraint_collection.hpp"

namespace zelkmodel::python {
namespace {

// ---- the iterator ------------------------------------------------------------------------

// The entries as they were when the iterator was made; changes of the collection after that,
// and of the constraints handed out, do not meet.
struct CollectionSnapshot {
  // Each cell is created once, when the snapshot is taken, and is shared with no stored
  // constraint.
  std::vector<CollectionEntry> entries;
  // Index of the entry to hand out next. It starts at 0, and the entries are used up when it
  // reaches `size()`.
  std::size_t next = 0;

  [[nodiscard]] std::size_t size() const noexcept { return entries.size(); }
  // (key, PyConstraint)
  [[nodiscard]] PyObject* item(std::size_t i) const {
    // The key is passed with its length, so embedded null characters survive. The constraint
    // object is made over the entry's existing cell, so no second copy of the constraint is
    // needed.
    const auto& [key, cell] = entries[i];
    return tuple_of(
        {PyUnicode_FromStringAndSize(key.data(), std::ssize(key)), new_constraint(cell)});
  }
};

// `iter()` on the iterator gives the iterator itself, so a partly used one continues in a `for`
// loop where it stopped instead of starting over.
PyType_Slot iterator_slots[] = {
    slot(Py_tp_dealloc, held_dealloc<CollectionSnapshot>),
    slot(Py_tp_iter, iterator_self),
    slot(Py_tp_iternext, snapshot_next<CollectionSnapshot>),
    {0, nullptr},
};

// Calling the class from Python raises TypeError; instances come from `new_collection_iterator`,
// which always supplies a snapshot.
PyType_Spec iterator_spec = {
    .name = "builtins.PyConstraintCollectionIterator",
    .basicsize = sizeof(Held<CollectionSnapshot>),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    .slots = iterator_slots,
};

TypeCell iterator_cell{&iterator_spec};

// ---- encoding ----------------------------------------------------------------------------

struct CollectionCodec {
  using Receiver = SharedHold<PyConstraintCollectionContent>;
  using Decoded = core::ConstraintCollection;
  static constexpr bool kInEnv = true;
  static constexpr CodecDocs kDocs{
      .encode =
          "Serialize the constraint collection to a binary blob.\n\n"
          "Parameters\n"
          "----------\n"
          "compress : bool, optional\n"
          "    Whether to compress the result. Default is True.\n"
          "level : int, optional\n"
          "    Compression level (0\u20133). Default is 3.\n\n"
          "Returns\n"
          "-------\n"
          "bytes\n"
          "    Encoded representation of the constraints.\n\n"
          "Raises\n"
          "------\n"
          "IOError\n"
          "    If serialization fails.",
      .serialize = "Alias for `encode()`.\n\nSee `encode()` for details.",
      .decode = "",
      .deserialize = "Alias for `decode()`.\n\nSee `decode()` for usage.",
  };
  static Result<serializer::Bytes> encode(const PyConstraintCollectionContent& c,
                                          const EncodeArgs& o) {
    return c.encode(o.compress, o.level);
  }
  // The decoded collection always gets a standalone cell, even if the blob was written from a
  // model's view. Constraints added to the result are thus not checked against any model's
  // variables.
  static PyObject* wrap(core::ConstraintCollection cc) {
    return new_collection(PyConstraintCollectionContent(std::move(cc)));
  }
};

// Must have static lifetime: `collection_encoding_block` hands out a pointer to these rows, and
// Python keeps using method definitions for as long as the class exists.
auto encoding_methods = method_table(codec_rows<CollectionCodec>());

}  // namespace

PyTypeObject* collection_iterator_type() { return iterator_cell.get(); }

// Every constraint is copied up front, so the cost grows with the collection even if the loop
// stops at its first entry. In return `pyitems` has released the lock before the object is
// created, and a loop body may add or remove constraints freely.
PyObject* new_collection_iterator(const PyConstraintCollectionContent& content) {
  return new_held<CollectionSnapshot>(collection_iterator_type(),
                                      CollectionSnapshot{content.pyitems(), 0});
}

MethodBlock collection_encoding_block() { return {encoding_methods.data(), nullptr}; }

}  // namespace zelkmodel::python
