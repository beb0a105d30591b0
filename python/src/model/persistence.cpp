// Encoding, decoding, hashing, capsules and texts of PyModel.
#include <optional>
#include <string>
#include <utility>

#include "binding/capsule.hpp"
#include "binding/entry.hpp"
#include "binding/exceptions.hpp"
#include "binding/py_ref.hpp"
#include "model/model.hpp"
#include "serializer/serialize_args.hpp"
#include "zelkmodel/hashing/hash_model.hpp"
#include "zelkmodel/io/custom_format.hpp"
#include "zelkmodel/io/model_text.hpp"
#include "zelkmodel/serializer/encodables/model.hpp"

namespace zelkmodel::python {
namespace {

using ModelHold = SharedHold<PyModelContent>;

// ---- encoding ----------------------------------------------------------------------------

constexpr auto kEncode =
    method<ModelHold>("encode", opt("compress", "True"), opt("level", "3"))
        .doc("Serialize the model into a compact binary format.\n\nParameters\n----------\n"
             "compress : bool, optional\n    Whether to compress the binary output. Default is "
             "True.\nlevel : int, optional\n    Compression level (0\u20139). Default is 3.\n\n"
             "Returns\n-------\nbytes\n    Encoded model representation.\n\nRaises\n------\n"
             "IOError\n    If serialization fails.");
constexpr auto kSerialize =
    method<ModelHold>("serialize", opt("compress", "True"), opt("level", "3"))
        .doc("Alias for `encode()`.\n\nSee `encode()` for full documentation.");
PyObject* model_encode(const PyModelContent& c, PyObject* compress, PyObject* level) {
  const std::optional<EncodeArgs> options = encode_options(compress, level);
  if (!options) return nullptr;
  // The blob is built under the read lock, the bytes object after its release.
  const Result<serializer::Bytes> blob =
      serializer::encode(*c.model.read(), options->compress, options->level);
  return blob_to_python(blob);
}

constexpr auto kDecode =
    class_method("decode", "data")
        .doc("Reconstruct a model from encoded bytes.\n\nParameters\n----------\ndata : bytes\n"
             "    Binary blob returned by `encode()`.\n\nReturns\n-------\nModel\n"
             "    Deserialized model object.\n\nRaises\n------\nDecodeError\n"
             "    If decoding fails due to corruption or incompatibility.");
constexpr auto kDeserialize =
    class_method("deserialize", "data")
        .doc("Alias for `decode()`.\n\nSee `decode()` for full documentation.");
PyObject* model_decode(PyObject* data_arg) {
  const std::optional<serializer::ByteView> data = decode_data(data_arg);
  if (!data) return nullptr;
  std::optional<core::Model> model = decode_blob<core::Model>(*data);
  return model ? new_model(std::move(*model)) : nullptr;
}

constexpr auto kHash = method<ModelHold>("hash");
PyObject* model_hash_method(const PyModelContent& c) {
  return PyLong_FromUnsignedLongLong(hashing::hash_model(*c.model.read()));
}

// ---- capsules ----------------------------------------------------------------------------

constexpr CapsuleKind<ModelCell> kModelCapsule{"builtins.capsule.PyModel"};
constexpr CapsuleKind<MetadataHandle> kMetadataCapsule{"builtins.capsule.PyModelMetadata"};

constexpr auto kToCapsule = method<ModelHold>("_to_capsule");
PyObject* model_to_capsule(const PyModelContent& c) {
  PyRef model = PyRef::steal(to_capsule(kModelCapsule, c.model));
  if (!model) return nullptr;
  PyRef metadata = PyRef::steal(to_capsule(kMetadataCapsule, c.metadata));
  if (!metadata) return nullptr;
  return PyTuple_Pack(2, metadata.get(), model.get());
}

constexpr auto kFromCapsule = static_method("_from_capsule", "capsule");
PyObject* model_from_capsule(PyObject* carrier) {
  if (!pair_arg("capsule", carrier)) return nullptr;
  PyObject* metadata_capsule = PyTuple_GET_ITEM(carrier, 0);
  PyObject* model_capsule = PyTuple_GET_ITEM(carrier, 1);
  if (!capsule_arg("capsule", metadata_capsule) || !capsule_arg("capsule", model_capsule)) {
    return nullptr;
  }
  std::optional<ModelCell> model = from_capsule(kModelCapsule, model_capsule);
  if (!model) return nullptr;
  std::optional<MetadataHandle> metadata = from_capsule(kMetadataCapsule, metadata_capsule);
  if (!metadata) return nullptr;
  return new_model(PyModelContent{std::move(*model), std::move(*metadata)});
}

// ---- the block ---------------------------------------------------------------------------

PyMethodDef methods[] = {
    def<kEncode, model_encode>(),
    def<kSerialize, model_encode>(),
    def<kDecode, model_decode>(),
    def<kDeserialize, model_decode>(),
    def<kHash, model_hash_method>(),
    def<kToCapsule, model_to_capsule>(),
    def<kFromCapsule, model_from_capsule>(),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

MethodBlock model_persistence_block() { return {methods, nullptr}; }

Py_hash_t model_hash(const PyModelContent& c) {
  const auto h = static_cast<Py_hash_t>(hashing::hash_model(*c.model.read()));
  return h == -1 ? -2 : h;
}

PyObject* model_text(const PyModelContent& c) { return py_text(io::str(*c.model.read())); }

PyObject* model_debug_text(const PyModelContent& c) { return py_text(io::repr(*c.model.read())); }

}  // namespace zelkmodel::python
