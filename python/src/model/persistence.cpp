// Encoding, decoding, hashing, capsules and texts of PyModel.
#include <optional>
#include <string>
#include <utility>

#include "binding/args.hpp"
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

// Runs `f(const Model&)` under a shared hold of the object and the model's read lock.
template <class F>
auto with_model(PyObject* self, F&& f) -> decltype(f(std::declval<const core::Model&>())) {
  using R = decltype(f(std::declval<const core::Model&>()));
  return catch_outside([&]() -> R {
    ModelHold hold(self);
    if (!hold) return ModelHold::refused(), failure_value<R>();
    return catch_panic([&] { return f(*hold->model.read()); });
  });
}

// ---- encoding ----------------------------------------------------------------------------

constexpr auto kEncode = params<0>("encode", "compress", "level");
constexpr auto kSerialize = params<0>("serialize", "compress", "level");

template <const auto& Sig>
PyObject* model_encode(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames) {
  return catch_outside([&]() -> PyObject* {
    const std::optional<EncodeArgs> options = parse_encode_args(Sig.view(), args, nargs, kwnames);
    if (!options) return nullptr;
    // The blob is built under the read lock, the bytes object after its release.
    Result<serializer::Bytes> blob = std::unexpected(ZelkModelError(ErrorKind::Internal, ""));
    if (with_model(self, [&](const core::Model& m) {
          blob = serializer::encode(m, options->compress, options->level);
          return 0;
        }) != 0) {
      return nullptr;
    }
    return catch_panic([&] { return blob_to_python(blob); });
  });
}

constexpr auto kDecode = params<1>("decode", "data");
constexpr auto kDeserialize = params<1>("deserialize", "data");

template <const auto& Sig>
PyObject* model_decode(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return catch_outside([&]() -> PyObject* {
    const std::optional<serializer::ByteView> data =
        parse_decode_args(Sig.view(), args, nargs, kwnames);
    if (!data) return nullptr;
    return catch_panic([&]() -> PyObject* {
      std::optional<core::Model> model = decode_blob<core::Model>(*data);
      return model ? new_model(std::move(*model)) : nullptr;
    });
  });
}

PyObject* model_hash_method(PyObject* self, PyObject*) {
  return with_model(self, [](const core::Model& m) {
    return PyLong_FromUnsignedLongLong(hashing::hash_model(m));
  });
}

// ---- capsules ----------------------------------------------------------------------------

constexpr CapsuleKind<ModelCell> kModelCapsule{"builtins.capsule.PyModel"};
constexpr CapsuleKind<MetadataHandle> kMetadataCapsule{"builtins.capsule.PyModelMetadata"};

PyObject* model_to_capsule(PyObject* self, PyObject*) {
  return catch_outside([&]() -> PyObject* {
    ModelHold hold(self);
    if (!hold) return ModelHold::refused();
    return catch_panic([&]() -> PyObject* {
      PyRef model = PyRef::steal(to_capsule(kModelCapsule, hold->model));
      if (!model) return nullptr;
      PyRef metadata = PyRef::steal(to_capsule(kMetadataCapsule, hold->metadata));
      if (!metadata) return nullptr;
      return PyTuple_Pack(2, metadata.get(), model.get());
    });
  });
}

PyObject* model_from_capsule(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  return catch_outside([&]() -> PyObject* {
    PyObject* carrier = parse_carrier_args(args, nargs, kwnames);
    if (carrier == nullptr || !pair_arg("capsule", carrier)) return nullptr;
    PyObject* metadata_capsule = PyTuple_GET_ITEM(carrier, 0);
    PyObject* model_capsule = PyTuple_GET_ITEM(carrier, 1);
    if (!capsule_arg("capsule", metadata_capsule) || !capsule_arg("capsule", model_capsule)) {
      return nullptr;
    }
    return catch_panic([&]() -> PyObject* {
      std::optional<ModelCell> model = from_capsule(kModelCapsule, model_capsule);
      if (!model) return nullptr;
      std::optional<MetadataHandle> metadata = from_capsule(kMetadataCapsule, metadata_capsule);
      if (!metadata) return nullptr;
      return new_model(PyModelContent{std::move(*model), std::move(*metadata)});
    });
  });
}

// ---- the block ---------------------------------------------------------------------------

constexpr int kArgs = METH_FASTCALL | METH_KEYWORDS;

PyMethodDef methods[] = {
    {"encode", as_cfunction(model_encode<kEncode>), kArgs,
     "encode($self, compress=True, level=3)\n--\n\n"
     "Serialize the model into a compact binary format.\n\nParameters\n----------\n"
     "compress : bool, optional\n    Whether to compress the binary output. Default is True.\n"
     "level : int, optional\n    Compression level (0\u20139). Default is 3.\n\nReturns\n-------\n"
     "bytes\n    Encoded model representation.\n\nRaises\n------\nIOError\n"
     "    If serialization fails."},
    {"serialize", as_cfunction(model_encode<kSerialize>), kArgs,
     "serialize($self, compress=True, level=3)\n--\n\n"
     "Alias for `encode()`.\n\nSee `encode()` for full documentation."},
    {"decode", as_cfunction(model_decode<kDecode>), kArgs | METH_CLASS,
     "decode($cls, data)\n--\n\n"
     "Reconstruct a model from encoded bytes.\n\nParameters\n----------\ndata : bytes\n"
     "    Binary blob returned by `encode()`.\n\nReturns\n-------\nModel\n"
     "    Deserialized model object.\n\nRaises\n------\nDecodeError\n"
     "    If decoding fails due to corruption or incompatibility."},
    {"deserialize", as_cfunction(model_decode<kDeserialize>), kArgs | METH_CLASS,
     "deserialize($cls, data)\n--\n\n"
     "Alias for `decode()`.\n\nSee `decode()` for full documentation."},
    {"hash", as_cfunction(model_hash_method), METH_NOARGS, "hash($self)\n--\n\n"},
    {"_to_capsule", as_cfunction(model_to_capsule), METH_NOARGS, "_to_capsule($self)\n--\n\n"},
    {"_from_capsule", as_cfunction(model_from_capsule), kArgs | METH_STATIC,
     "_from_capsule(capsule)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

MethodBlock model_persistence_block() { return {methods, nullptr}; }

Py_hash_t model_hash(PyObject* self) {
  return with_model(self, [](const core::Model& m) -> Py_hash_t {
    const auto h = static_cast<Py_hash_t>(hashing::hash_model(m));
    return h == -1 ? -2 : h;
  });
}

PyObject* model_text(PyObject* self) {
  return with_model(self, [](const core::Model& m) { return py_text(io::str(m)); });
}

PyObject* model_debug_text(PyObject* self) {
  return with_model(self, [](const core::Model& m) { return py_text(io::repr(m)); });
}

}  // namespace zelkmodel::python
