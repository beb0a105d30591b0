// serialize_args.hpp: the shared arguments and results of every encode and decode method.
#pragma once

#include <Python.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <utility>

#include "binding/args.hpp"
#include "binding/entry.hpp"
#include "binding/exceptions.hpp"
#include "zelkmodel/serializer/encode.hpp"
#include "zelkmodel/core/arc_env.hpp"
#include "zelkmodel/error/result.hpp"
#include "zelkmodel/serializer/versionize.hpp"

namespace zelkmodel::python {

struct EncodeArgs {
  bool compress = true;
  std::optional<std::int32_t> level;  // absent: the default level
};

/// `compress=True, level=3`: `compress` a bool, or None for no compression; `level` an int
/// in the signed 32-bit range, or None for the default (either absent: nullptr). nullopt
/// with TypeError (naming the argument) or OverflowError set.
[[nodiscard]] std::optional<EncodeArgs> encode_options(PyObject* compress, PyObject* level);

/// `encode_options` of the arguments parsed by `sig`.
[[nodiscard]] std::optional<EncodeArgs> parse_encode_args(const Params& sig,
                                                          PyObject* const* args,
                                                          Py_ssize_t nargs, PyObject* kwnames);

/// `data`: a bytes object (subclasses too; bytearray and memoryview refused). The view
/// lives as long as `data`.
[[nodiscard]] std::optional<serializer::ByteView> decode_data(PyObject* data);

/// `decode_data` of the argument parsed by `sig`.
[[nodiscard]] std::optional<serializer::ByteView> parse_decode_args(const Params& sig,
                                                                    PyObject* const* args,
                                                                    Py_ssize_t nargs,
                                                                    PyObject* kwnames);

/// The `env` of a decode that rebuilds an object in an environment: a PyEnvironment (shared,
/// not copied), else the bytes of an encoded environment. Exactly one is set.
struct DecodeEnvData {
  const core::ArcEnv* env = nullptr;
  PyObject* bytes = nullptr;  // borrowed for the call
};

/// `data` must be a bytes object (subclasses too); else TypeError "argument 'data': ...".
[[nodiscard]] bool bytes_arg(PyObject* data);

/// The `env` argument, or nullopt with the TypeError naming `DecodeEnvData` and its
/// variants `Env` and `Bytes`.
[[nodiscard]] std::optional<DecodeEnvData> decode_env_arg(PyObject* o);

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
  const std::optional<serializer::Versioned> blob =
      opened_or_raise(serializer::open_blob<T>(data));
  if (!blob) return std::nullopt;
  Result<T> decoded = serializer::decode<T>(*blob, std::forward<Context>(context)...);
  if (!decoded) return error_to_exception(decoded.error()), std::nullopt;
  return std::move(*decoded);
}

/// The body of `decode(data, env)` for an object rebuilt in an environment: the arguments
/// checked (`data` bytes, `env` a `DecodeEnvData`), then, under the fault guard, the
/// environment resolved first (a damaged environment blob fails before `data` is read), the
/// blob read and `serializer::decode<T>` run in that environment; `wrap(T)` makes the result.
template <class T, class Wrap>
PyObject* decode_in_env(const Params& sig, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames, Wrap&& wrap) {
  return catch_outside([&]() -> PyObject* {
    PyObject* arg[2];
    if (!parse_args(sig, args, nargs, kwnames, arg) || !bytes_arg(arg[0])) return nullptr;
    const std::optional<DecodeEnvData> env_data = decode_env_arg(arg[1]);
    if (!env_data) return nullptr;
    return catch_panic([&]() -> PyObject* {
      std::optional<core::ArcEnv> env = resolve_env(*env_data);
      if (!env) return nullptr;
      std::optional<T> decoded = decode_blob<T>(bytes_view(arg[0]), std::move(*env));
      if (!decoded) return nullptr;
      return wrap(std::move(*decoded));
    });
  });
}

/// A blob as a Python bytes object, or the error raised.
[[nodiscard]] PyObject* blob_to_python(const Result<serializer::Bytes>& blob);

}  // namespace zelkmodel::python
