// serialize_args.hpp: the shared arguments and results of every encode and decode method.
#pragma once

#include <Python.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <utility>

#include "binding/converter.hpp"
#include "binding/exceptions.hpp"
#include "zelkmodel/core/arc_env.hpp"
#include "zelkmodel/error/result.hpp"
#include "zelkmodel/serializer/encode.hpp"
#include "zelkmodel/serializer/versionize.hpp"

namespace zelkmodel::python {

struct EncodeArgs {
  bool compress = true;
  std::optional<std::int32_t> level;  // absent: the default level
};

/// `compress=True`: a bool (absent: true), or None for no compression; else TypeError
/// "argument '{param}': expected bool, got {type}".
struct CompressArg {
  using Value = bool;
  static constexpr const char* kAnnotation = "bool | None";
  static constexpr bool kTakesAbsent = true;
  static std::optional<bool> convert(PyObject* o, const char* param);
};

/// `level=3`: an int in the signed 32-bit range, or None (or absent) for the default; else
/// TypeError "argument '{param}': expected int, got {type}" or OverflowError.
struct LevelArg {
  using Value = std::optional<std::int32_t>;
  static constexpr const char* kAnnotation = "int | None";
  static constexpr bool kTakesAbsent = true;
  static std::optional<std::optional<std::int32_t>> convert(PyObject* o, const char* param);
};

/// `data`: a bytes object (subclasses too; bytearray and memoryview refused), given to the
/// body as it is (`bytes_view` reads it); else TypeError "argument '{param}': expected
/// bytes, got {type}".
struct BytesArg {
  using Value = PyObject*;
  static constexpr const char* kAnnotation = "bytes";
  static std::optional<PyObject*> convert(PyObject* o, const char* param);
};

/// The `env` of a decode that rebuilds an object in an environment: a PyEnvironment (shared,
/// not copied), else the bytes of an encoded environment. Exactly one is set.
struct DecodeEnvData {
  const core::ArcEnv* env = nullptr;
  PyObject* bytes = nullptr;  // borrowed for the call
};

/// The `env` argument; refused with the TypeError naming `DecodeEnvData` and its variants
/// `Env` and `Bytes`.
struct DecodeEnvArg {
  using Value = DecodeEnvData;
  static constexpr const char* kAnnotation = "PyEnvironment | bytes";
  static std::optional<DecodeEnvData> convert(PyObject* o, const char* param);
};

/// The environment: the given one, or the one decoded from the bytes (a new environment).
/// nullopt with OSError or the decoding error set.
[[nodiscard]] std::optional<core::ArcEnv> resolve_env(const DecodeEnvData& env);

/// The view of a bytes object's contents, which lives as long as the object.
[[nodiscard]] serializer::ByteView bytes_view(PyObject* bytes);

/// The envelope read and decompressed, or nullopt with OSError set for a decompression
/// failure.
[[nodiscard]] std::optional<serializer::Versioned> opened_or_raise(
    std::expected<serializer::Versioned, serializer::IoFailure> blob);

/// `data` read as a blob of `T`: the envelope read, the payload decompressed for `T`'s reader
/// (`serializer::open_blob`) and decoded with `context`. nullopt with OSError set for a
/// decompression failure, or the decoding error; an unknown version is an internal fault.
template <class T, class... Context>
[[nodiscard]] std::optional<T> decode_blob(serializer::ByteView data, Context&&... context) {
  const std::optional<serializer::Versioned> blob = opened_or_raise(serializer::open_blob<T>(data));
  if (!blob) return std::nullopt;
  Result<T> decoded = serializer::decode<T>(*blob, std::forward<Context>(context)...);
  if (!decoded) return error_to_exception(decoded.error()), std::nullopt;
  return std::move(*decoded);
}

/// A blob as a Python bytes object, or the error raised.
[[nodiscard]] PyObject* blob_to_python(const Result<serializer::Bytes>& blob);

}  // namespace zelkmodel::python
