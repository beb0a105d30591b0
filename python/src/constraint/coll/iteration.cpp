// Iteration over a PyConstraintCollection (PyConstraintCollectionIterator), and its encoding
// and decoding.
#include <optional>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/containers.hpp"
#include "binding/entry.hpp"
#include "binding/exceptions.hpp"
#include "binding/hold.hpp"
#include "binding/py_ref.hpp"
#include "constraint/coll/collection.hpp"
#include "environment/environment.hpp"
#include "serializer/serialize_args.hpp"
#include "zelkmodel/serializer/encodables/constraint_collection.hpp"
#include "zelkmodel/serializer/encodables/environment.hpp"

namespace zelkmodel::python {
namespace {

// ---- the iterator ------------------------------------------------------------------------

// The entries as they were when the iterator was made; changes of the collection after that,
// and of the constraints handed out, do not meet.
struct CollectionSnapshot {
  std::vector<CollectionEntry> entries;
  std::size_t next = 0;

  [[nodiscard]] std::size_t size() const noexcept { return entries.size(); }
  // (key, PyConstraint)
  [[nodiscard]] PyObject* item(std::size_t i) const {
    const auto& [key, cell] = entries[i];
    return tuple_of({PyUnicode_FromStringAndSize(key.data(), std::ssize(key)),
                     new_constraint(cell)});
  }
};

PyType_Slot iterator_slots[] = {
    slot(Py_tp_dealloc, held_dealloc<CollectionSnapshot>),
    slot(Py_tp_iter, iterator_self),
    slot(Py_tp_iternext, snapshot_next<CollectionSnapshot>),
    {0, nullptr},
};

PyType_Spec iterator_spec = {
    .name = "builtins.PyConstraintCollectionIterator",
    .basicsize = sizeof(Held<CollectionSnapshot>),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    .slots = iterator_slots,
};

TypeCell iterator_cell{&iterator_spec};

// ---- encoding ----------------------------------------------------------------------------

using CollHold = SharedHold<PyConstraintCollectionContent>;

constexpr auto kEncode = params<0>("encode", "compress", "level");
constexpr auto kSerialize = params<0>("serialize", "compress", "level");

template <const auto& Sig>
PyObject* collection_encode(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
  return catch_outside([&]() -> PyObject* {
    const std::optional<EncodeArgs> options = parse_encode_args(Sig.view(), args, nargs, kwnames);
    if (!options) return nullptr;
    CollHold hold(self);
    if (!hold) return CollHold::refused();
    return catch_panic(
        [&] { return blob_to_python(hold->encode(options->compress, options->level)); });
  });
}

// ---- decoding ----------------------------------------------------------------------------

template <const auto& Sig>
PyObject* collection_decode(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
  return decode_in_env<core::ConstraintCollection>(
      Sig.view(), args, nargs, kwnames, [](core::ConstraintCollection cc) {
        return new_collection(PyConstraintCollectionContent(std::move(cc)));
      });
}

constexpr auto kDecode = params<2>("decode", "data", "env");
constexpr auto kDeserialize = params<2>("deserialize", "data", "env");

// ---- the block ---------------------------------------------------------------------------

constexpr const char* kEncodeDoc =
    "encode($self, compress=True, level=3)\n--\n\n"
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
    "    If serialization fails.";

PyMethodDef encoding_methods[] = {
    {"encode", as_cfunction(collection_encode<kEncode>), METH_FASTCALL | METH_KEYWORDS,
     kEncodeDoc},
    {"serialize", as_cfunction(collection_encode<kSerialize>), METH_FASTCALL | METH_KEYWORDS,
     "serialize($self, compress=True, level=3)\n--\n\n"
     "Alias for `encode()`.\n\nSee `encode()` for details."},
    {"decode", as_cfunction(collection_decode<kDecode>),
     METH_FASTCALL | METH_KEYWORDS | METH_CLASS, "decode($cls, data, env)\n--\n\n"},
    {"deserialize", as_cfunction(collection_decode<kDeserialize>),
     METH_FASTCALL | METH_KEYWORDS | METH_CLASS,
     "deserialize($cls, data, env)\n--\n\n"
     "Alias for `decode()`.\n\nSee `decode()` for usage."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyTypeObject* collection_iterator_type() { return iterator_cell.get(); }

PyObject* new_collection_iterator(const PyConstraintCollectionContent& content) {
  return new_held<CollectionSnapshot>(collection_iterator_type(),
                                      CollectionSnapshot{content.pyitems(), 0});
}

MethodBlock collection_encoding_block() { return {encoding_methods, nullptr}; }

}  // namespace zelkmodel::python
