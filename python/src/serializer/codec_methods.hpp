// codec_methods.hpp: the methods encode, serialize, decode and deserialize of a class,
// generated from its codec, so that every class parses, checks and converts their arguments
// the same way; only the docs and the content differ.
//
// Example:
//   struct EnvCodec {
//     using Receiver = Unboxed<core::ArcEnv>;    // the receiver policy of encode
//     using Decoded = core::Environment;         // what a blob decodes to
//     static constexpr bool kInEnv = false;      // decode(data), not decode(data, env)
//     static constexpr CodecDocs kDocs{"Encode the environment ...", "Alias ...", "", "..."};
//     static Result<serializer::Bytes> encode(const core::ArcEnv& env, const EncodeArgs& o);
//     static PyObject* wrap(core::Environment env);  // the new object
//   };
//   auto methods = method_table(std::array{...}, codec_rows<EnvCodec>());
#pragma once

#include <Python.h>

#include <array>
#include <optional>
#include <type_traits>
#include <utility>

#include "binding/entry.hpp"
#include "serializer/serialize_args.hpp"

namespace zelkmodel::python {

/// The doc bodies (after the text signature) of the four methods.
struct CodecDocs {
  const char* encode;
  const char* serialize;
  const char* decode;
  const char* deserialize;
};

namespace codec_detail {

template <class Codec>
consteval auto decode_declaration(const char* name, const char* doc) {
  if constexpr (Codec::kInEnv) {
    return class_method(name, arg<BytesArg>("data"), arg<DecodeEnvArg>("env"))
        .doc(doc)
        .returns("Self");
  } else {
    return class_method(name, arg<BytesArg>("data")).doc(doc).returns("Self");
  }
}

template <class Codec>
struct Methods {
  using Receiver = typename Codec::Receiver;
  using Value = std::remove_cvref_t<decltype(*std::declval<const Receiver&>())>;
  using Decoded = typename Codec::Decoded;

  static constexpr auto kEncode =
      method<Receiver>("encode", opt<CompressArg>("compress", "True"), opt<LevelArg>("level", "3"))
          .doc(Codec::kDocs.encode)
          .returns("bytes");
  static constexpr auto kSerialize =
      method<Receiver>("serialize", opt<CompressArg>("compress", "True"),
                       opt<LevelArg>("level", "3"))
          .doc(Codec::kDocs.serialize)
          .returns("bytes");
  static constexpr auto kDecode = decode_declaration<Codec>("decode", Codec::kDocs.decode);
  static constexpr auto kDeserialize =
      decode_declaration<Codec>("deserialize", Codec::kDocs.deserialize);

  // The blob is built under the content's read lock, the bytes object after its release.
  static PyObject* encode(const Value& value, bool compress, std::optional<std::int32_t> level) {
    return blob_to_python(Codec::encode(value, EncodeArgs{compress, level}));
  }

  static PyObject* decode(PyObject* data) {
    std::optional<Decoded> decoded = decode_blob<Decoded>(bytes_view(data));
    return decoded ? Codec::wrap(std::move(*decoded)) : nullptr;
  }

  // The environment is resolved first: a damaged environment blob fails before `data` is read.
  static PyObject* decode_in_env(PyObject* data, const DecodeEnvData& env_data) {
    std::optional<core::ArcEnv> env = resolve_env(env_data);
    if (!env) return nullptr;
    std::optional<Decoded> decoded = decode_blob<Decoded>(bytes_view(data), std::move(*env));
    return decoded ? Codec::wrap(std::move(*decoded)) : nullptr;
  }
};

}  // namespace codec_detail

/// The rows encode($self, compress=True, level=3), serialize (the same), decode($cls, data)
/// and deserialize (the same) of the class whose codec is `Codec` (see the example above);
/// with `Codec::kInEnv` decode takes `(data, env)`, `env` a PyEnvironment or the bytes of an
/// encoded environment (decoded into a new one), and the blob is decoded in it.
template <class Codec>
std::array<PyMethodDef, 4> codec_rows() {
  using M = codec_detail::Methods<Codec>;
  if constexpr (Codec::kInEnv) {
    return {def<M::kEncode, M::encode>(), def<M::kSerialize, M::encode>(),
            def<M::kDecode, M::decode_in_env>(), def<M::kDeserialize, M::decode_in_env>()};
  } else {
    return {def<M::kEncode, M::encode>(), def<M::kSerialize, M::encode>(),
            def<M::kDecode, M::decode>(), def<M::kDeserialize, M::decode>()};
  }
}

}  // namespace zelkmodel::python
