// serialize_args.hpp: the shared arguments and results of every encode and decode method.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>

#include "binding/args.hpp"
#include "zelkmodel/error/result.hpp"
#include "zelkmodel/serializer/versionize.hpp"

namespace zelkmodel::python {

struct EncodeArgs {
  bool compress = true;
  std::optional<std::int32_t> level;  // absent: the default level
};

/// `compress=True, level=3`: `compress` a bool, or None for no compression; `level` an int
/// in the signed 32-bit range, or None for the default. nullopt with TypeError (naming the
/// argument) or OverflowError set.
[[nodiscard]] std::optional<EncodeArgs> parse_encode_args(const Params& sig,
                                                          PyObject* const* args,
                                                          Py_ssize_t nargs, PyObject* kwnames);

/// `data`: a bytes object (subclasses too; bytearray and memoryview refused). The view
/// lives as long as the call's arguments.
[[nodiscard]] std::optional<serializer::ByteView> parse_decode_args(const Params& sig,
                                                                    PyObject* const* args,
                                                                    Py_ssize_t nargs,
                                                                    PyObject* kwnames);

/// A blob as a Python bytes object, or the error raised.
[[nodiscard]] PyObject* blob_to_python(const Result<serializer::Bytes>& blob);

/// Reads the envelope and decompresses; a decompression failure is raised as OSError. An
/// unknown version is an internal fault.
[[nodiscard]] std::optional<serializer::Versioned> read_blob(serializer::ByteView data);

}  // namespace zelkmodel::python
