/*
 * Turns the Python arguments of the encode and decode methods into C++ values and the results back
 * into Python objects. Each convert function returns an empty outer optional, with an exception
 * set, when it refuses an argument. For decoding, DecodeEnvArg records which form of environment
 * was passed, and resolve_env later turns it into a handle. For encoding, blob_to_python makes the
 * final bytes object or raises the error.
 */
#include "serializer/serialize_args.hpp"

#include <climits>

#include "binding/args.hpp"
#include "binding/exceptions.hpp"
#include "binding/numpy_bridge.hpp"
#include "environment/environment.hpp"
#include "zelkmodel/serializer/encodables/environment.hpp"

namespace zelkmodel::python {
// A null object means the argument was left out, which differs from None: encode() compresses,
// encode(None) does not.
std::optional<bool> CompressArg::convert(PyObject* o, const char* param) {
  if (o == nullptr) return true;
  if (o == Py_None) return false;
  if (const std::optional<bool> b = numpy::strict_bool(o)) return *b;
  raise(PyExc_TypeError, "expected bool, got " + quoted_type_name(o));
  return rewrap_type_error(param), std::nullopt;
}

// The outer optional says whether the conversion worked, the inner one whether a level was given.
std::optional<std::optional<std::int32_t>> LevelArg::convert(PyObject* o, const char* param) {
  // In place: see `OrNone::convert`.
  if (o == nullptr || o == Py_None) {
    // A plain std::nullopt here would empty the outer optional and so report a failure with no
    // exception set.
    return std::optional<std::optional<std::int32_t>>(std::in_place);
  }
  // bool is a subclass of int, so True passes as level 1.
  if (!PyLong_Check(o)) {
    raise(PyExc_TypeError, "expected int, got " + quoted_type_name(o));
    return rewrap_type_error(param), std::nullopt;
  }
  const long long v = PyLong_AsLongLong(o);
  if (v == -1 && PyErr_Occurred()) return std::nullopt;
  // Only the fit into 32 bits is checked at this point; a level such as 12 passes on to the
  // encoder.
  if (v < INT32_MIN || v > INT32_MAX) {
    raise(PyExc_OverflowError, "level does not fit a signed 32-bit integer");
    return std::nullopt;
  }
  return std::optional<std::int32_t>(static_cast<std::int32_t>(v));
}

// The macros do not check the type, so the object must be bytes already. The view borrows its
// memory and is valid only while the object lives.
serializer::ByteView bytes_view(PyObject* bytes) {
  return {reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(bytes)),
          static_cast<std::size_t>(PyBytes_GET_SIZE(bytes))};
}

std::optional<PyObject*> BytesArg::convert(PyObject* o, const char* param) {
  if (PyBytes_Check(o)) return o;
  raise(PyExc_TypeError, "expected bytes, got " + quoted_type_name(o));
  return rewrap_type_error(param), std::nullopt;
}

// Exactly one of the two pointers is set on success, and both are borrowed from the argument. On
// failure the errors of both attempts are collected, so the message can cover either form.
std::optional<DecodeEnvData> DecodeEnvArg::convert(PyObject* o, const char* param) {
  if (const core::ArcEnv* env = environment_handle(o)) return DecodeEnvData{env, nullptr};
  if (PyBytes_Check(o)) return DecodeEnvData{nullptr, o};
  cast_error(o, "PyEnvironment");
  std::optional<Reason> env_reason = take_field_error("DecodeEnvData::Env");
  cast_error(o, "PyBytes");
  std::optional<Reason> bytes_reason = take_field_error("DecodeEnvData::Bytes");
  raise_union_error("DecodeEnvData", {"Env", "Bytes"}, {&env_reason, &bytes_reason});
  rewrap_type_error(param);
  return std::nullopt;
}

// A given environment is shared through its handle, while bytes are decoded anew on each call, so
// the same blob passed twice yields two separate environments.
std::optional<core::ArcEnv> resolve_env(const DecodeEnvData& env) {
  if (env.env != nullptr) return *env.env;
  std::optional<core::Environment> decoded = decode_blob<core::Environment>(bytes_view(env.bytes));
  if (!decoded) return std::nullopt;
  return core::ArcEnv(std::move(*decoded));
}

PyObject* blob_to_python(const Result<serializer::Bytes>& blob) {
  if (!blob) return error_to_exception(blob.error());
  return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(blob->data()),
                                   static_cast<Py_ssize_t>(blob->size()));
}

// An interrupt is kept apart from other failures, so that it is not reported as an OSError.
std::optional<serializer::Versioned> opened_or_raise(
    std::expected<serializer::Versioned, serializer::IoFailure> blob) {
  if (!blob) {
    if (blob.error().interrupted) {
      error_to_exception(ZelkModelError(ErrorKind::Interrupted));
    } else {
      raise(PyExc_OSError, blob.error().message.c_str());
    }
    return std::nullopt;
  }
  return std::move(*blob);
}

}  // namespace zelkmodel::python
