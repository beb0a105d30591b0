// Encoding, decoding, hashing, capsules and texts of PyModel.
#include <optional>
#include <string>
#include <utility>

#include "binding/capsule.hpp"
#include "binding/entry.hpp"
#include "binding/exceptions.hpp"
#include "binding/py_ref.hpp"
#include "binding/result_to_py.hpp"
#include "model/model.hpp"
#include "serializer/codec_methods.hpp"
#include "zelkmodel/hashing/hash_model.hpp"
#include "zelkmodel/io/custom_format.hpp"
#include "zelkmodel/io/model_text.hpp"
#include "zelkmodel/serializer/encodables/model.hpp"

namespace zelkmodel::python {
namespace {

using ModelHold = SharedHold<PyModelContent>;

// ---- encoding ----------------------------------------------------------------------------

struct ModelCodec {
  using Receiver = ModelHold;
  using Decoded = core::Model;
  // With this false, codec_rows binds decode and deserialize to Methods::decode, which takes the
  // bytes alone; a true value would select decode_in_env and its extra env argument.
  static constexpr bool kInEnv = false;
  static constexpr CodecDocs kDocs{
      .encode =
          "Serialize the model into a compact binary format.\n\nParameters\n----------\n"
          "compress : bool, optional\n    Whether to compress the binary output. Default "
          "is True.\nlevel : int, optional\n    Compression level (0\u20139). Default is "
          "3.\n\nReturns\n-------\nbytes\n    Encoded model representation.\n\n"
          "Raises\n------\nIOError\n    If serialization fails.",
      .serialize = "Alias for `encode()`.\n\nSee `encode()` for full documentation.",
      .decode =
          "Reconstruct a model from encoded bytes.\n\nParameters\n----------\n"
          "data : bytes\n    Binary blob returned by `encode()`.\n\nReturns\n-------\n"
          "Model\n    Deserialized model object.\n\nRaises\n------\nDecodeError\n"
          "    If decoding fails due to corruption or incompatibility.",
      .deserialize = "Alias for `decode()`.\n\nSee `decode()` for full documentation.",
  };
  // The guard from read() is a temporary that lives to the end of the return statement, so it
  // covers the whole encoding and is gone before the caller turns the blob into a bytes object.
  static Result<serializer::Bytes> encode(const PyModelContent& c, const EncodeArgs& o) {
    return serializer::encode(*c.model.read(), o.compress, o.level);
  }
  static PyObject* wrap(core::Model model) { return new_model(std::move(model)); }
};

constexpr auto kHash = method<ModelHold>("hash").returns("int");
// Gives the hash as an unsigned Python int, so its value can differ from what model_hash returns:
// a hash of 2^64 - 1 comes out here as 18446744073709551615 and there as -2.
PyObject* model_hash_method(const PyModelContent& c) {
  const Result<std::uint64_t> h = hashing::hash_model(*c.model.read());
  if (!h) return error_to_exception(h.error());
  return PyLong_FromUnsignedLongLong(*h);
}

// ---- capsules ----------------------------------------------------------------------------

constexpr CapsuleKind<ModelCell> kModelCapsule{"builtins.capsule.PyModel"};
constexpr CapsuleKind<MetadataHandle> kMetadataCapsule{"builtins.capsule.PyModelMetadata"};

// The model capsule is made first but packed second; model_from_capsule unpacks in the packed
// order, so the two must change together.
PyObject* model_to_capsule(const PyModelContent& c) {
  PyRef model = PyRef::steal(to_capsule(kModelCapsule, c.model));
  if (!model) return nullptr;
  PyRef metadata = PyRef::steal(to_capsule(kMetadataCapsule, c.metadata));
  if (!metadata) return nullptr;
  // PyTuple_Pack takes its own references, and the two PyRef objects drop theirs on return.
  return PyTuple_Pack(2, metadata.get(), model.get());
}

// The carrier: (metadata capsule, model capsule).
using CarrierArg = PairOf<CapsuleArg, CapsuleArg>;

// Both handles are taken out before anything is built, so a wrong capsule of either kind yields an
// exception and no half-made model. If both are wrong, the model capsule is the one reported.
PyObject* model_from_capsule(std::pair<PyObject*, PyObject*> carrier) {
  const auto [metadata_capsule, model_capsule] = carrier;
  std::optional<ModelCell> model = from_capsule(kModelCapsule, model_capsule);
  if (!model) return nullptr;
  std::optional<MetadataHandle> metadata = from_capsule(kMetadataCapsule, metadata_capsule);
  if (!metadata) return nullptr;
  return new_model(PyModelContent{std::move(*model), std::move(*metadata)});
}

// ---- the block ---------------------------------------------------------------------------

auto methods =
    method_table(codec_rows<ModelCodec>(), std::array{def<kHash, model_hash_method>()},
                 capsule_rows<ModelHold, model_to_capsule, model_from_capsule, CarrierArg>());

}  // namespace

// The table has static storage because Python's method descriptors keep pointing at its rows for
// as long as the class lives.
MethodBlock model_persistence_block() { return {methods.data(), nullptr}; }

// Python reads a -1 from a hash function as "an exception is set", so -1 is returned on failure
// alone.
Py_hash_t model_hash(const PyModelContent& c) {
  const Result<std::uint64_t> hashed = hashing::hash_model(*c.model.read());
  if (!hashed) {
    error_to_exception(hashed.error());
    return -1;
  }
  // The cast keeps the 64 bits and reads them as signed: 2^64 - 1 becomes -1, which is moved to
  // -2. A hash of 2^64 - 2 also gives -2, a harmless collision.
  const auto h = static_cast<Py_hash_t>(*hashed);
  return h == -1 ? -2 : h;
}

// Formatting a model yields a Result that may hold an error, so it goes through result_to_py,
// whereas specs_str passes its text straight to py_text.
PyObject* model_text(const PyModelContent& c) {
  return result_to_py(io::try_str(*c.model.read()), py_text);
}

PyObject* model_debug_text(const PyModelContent& c) {
  return result_to_py(io::try_repr(*c.model.read()), py_text);
}

}  // namespace zelkmodel::python
