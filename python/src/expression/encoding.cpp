// Encoding, decoding and capsule exchange of PyExpression.
#include <optional>
#include <utility>

#include "binding/args.hpp"
#include "binding/capsule.hpp"
#include "binding/entry.hpp"
#include "binding/exceptions.hpp"
#include "environment/environment.hpp"
#include "expression/expression.hpp"
#include "serializer/serialize_args.hpp"
#include "zelkmodel/serializer/encodables/environment.hpp"
#include "zelkmodel/serializer/encodables/expression.hpp"

namespace zelkmodel::python {
namespace {

using ExprHold = SharedHold<PyExprContent>;

// ---- encoding ----------------------------------------------------------------------------

constexpr auto kEncode = params<0>("encode", "compress", "level");
constexpr auto kSerialize = params<0>("serialize", "compress", "level");

template <const auto& Sig>
PyObject* expression_encode(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
  return catch_outside([&]() -> PyObject* {
    const std::optional<EncodeArgs> options = parse_encode_args(Sig.view(), args, nargs, kwnames);
    if (!options) return nullptr;
    ExprHold hold(self);
    if (!hold) return ExprHold::refused();
    return catch_panic([&]() -> PyObject* {
      // The blob is built under the read lock, the bytes object after its release.
      const Result<serializer::Bytes> blob = hold->read([&](const core::Expression& e) {
        return serializer::encode(e, options->compress, options->level);
      });
      return blob_to_python(blob);
    });
  });
}

// ---- decoding ----------------------------------------------------------------------------

template <const auto& Sig>
PyObject* expression_decode(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
  return decode_in_env<core::Expression>(Sig.view(), args, nargs, kwnames, [](core::Expression e) {
    return new_expression(std::move(e));
  });
}

constexpr auto kDecode = params<2>("decode", "data", "env");
constexpr auto kDeserialize = params<2>("deserialize", "data", "env");

// ---- capsules ----------------------------------------------------------------------------

constexpr CapsuleKind<ExprCell> kExprCapsule{"builtins.capsule.PyExprContent.Expr"};
constexpr CapsuleKind<ModelCell> kModelCapsule{"builtins.capsule.PyExprContent.Model"};

PyObject* content_to_capsule(const PyExprContent& content) {
  if (const ExprCell* cell = content.expr_cell()) return to_capsule(kExprCapsule, *cell);
  return to_capsule(kModelCapsule, *content.model_cell());
}

// The content in a capsule of either name; nullopt with ValueError for any other capsule.
std::optional<PyExprContent> content_from_capsule(PyObject* capsule) {
  if (capsule_is(kExprCapsule, capsule)) {
    if (std::optional<ExprCell> cell = from_capsule(kExprCapsule, capsule)) {
      return PyExprContent(std::move(*cell));
    }
    return std::nullopt;
  }
  if (capsule_is(kModelCapsule, capsule)) {
    if (std::optional<ModelCell> model = from_capsule(kModelCapsule, capsule)) {
      return PyExprContent(std::move(*model));
    }
    return std::nullopt;
  }
  PyErr_SetString(PyExc_ValueError, "input is an unexpected capsule type.");
  return std::nullopt;
}

PyObject* expression_to_capsule(PyObject* self, PyObject*) {
  return catch_outside([&]() -> PyObject* {
    ExprHold hold(self);
    if (!hold) return ExprHold::refused();
    return catch_panic([&] { return content_to_capsule(*hold); });
  });
}

PyObject* expression_from_capsule(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames) {
  return catch_outside([&]() -> PyObject* {
    PyObject* capsule = parse_capsule_args(args, nargs, kwnames);
    if (capsule == nullptr) return nullptr;
    return catch_panic([&]() -> PyObject* {
      std::optional<PyExprContent> content = content_from_capsule(capsule);
      return content ? new_expression(std::move(*content)) : nullptr;
    });
  });
}

// ---- the block ---------------------------------------------------------------------------

constexpr const char* kEncodeDoc =
    "encode($self, compress=True, level=3)\n--\n\n"
    "Serialize the expression into a compact binary format.\n\n"
    "The result is compressed by default, at compression level 3.\n\n"
    "Parameters\n"
    "----------\n"
    "compress : bool, optional\n"
    "    Whether to compress the result. Default is `True`; `None` stores it uncompressed.\n"
    "level : int, optional\n"
    "    The compression level. Default is `3`; `None` means the default.\n\n"
    "Returns\n"
    "-------\n"
    "bytes\n"
    "    The encoded expression.\n\n"
    "Raises\n"
    "------\n"
    "PyCompressionError\n"
    "    If the compression fails.";

constexpr const char* kDecodeDoc =
    "decode($cls, data, env)\n--\n\n"
    "Reconstruct an expression from encoded bytes.\n\n"
    "Parameters\n"
    "----------\n"
    "data : bytes\n"
    "    The encoded expression.\n"
    "env : PyEnvironment or bytes\n"
    "    The environment of the expression, or the bytes of an encoded environment, which\n"
    "    is decoded into a new environment.\n\n"
    "Returns\n"
    "-------\n"
    "PyExpression\n"
    "    The decoded expression, in `env` or in the new environment.\n\n"
    "Raises\n"
    "------\n"
    "PyDecodeError\n"
    "    If `data` or the environment bytes are no well-formed message.\n"
    "OSError\n"
    "    If a compressed payload cannot be decompressed.";

PyMethodDef methods[] = {
    {"encode", as_cfunction(expression_encode<kEncode>), METH_FASTCALL | METH_KEYWORDS,
     kEncodeDoc},
    {"serialize", as_cfunction(expression_encode<kSerialize>), METH_FASTCALL | METH_KEYWORDS,
     "serialize($self, compress=True, level=3)\n--\n\n"
     "Alias for `encode()`.\n\nSee `encode()` for full usage details."},
    {"decode", as_cfunction(expression_decode<kDecode>),
     METH_FASTCALL | METH_KEYWORDS | METH_CLASS, kDecodeDoc},
    {"deserialize", as_cfunction(expression_decode<kDeserialize>),
     METH_FASTCALL | METH_KEYWORDS | METH_CLASS,
     "deserialize($cls, data, env)\n--\n\n"
     "Alias for `decode()`.\n\nSee `decode()` for full usage details."},
    {"_to_capsule", as_cfunction(expression_to_capsule), METH_NOARGS,
     "_to_capsule($self)\n--\n\n"},
    {"_from_capsule", as_cfunction(expression_from_capsule),
     METH_FASTCALL | METH_KEYWORDS | METH_STATIC, "_from_capsule(capsule)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

MethodBlock expression_encoding_block() { return {methods, nullptr}; }

}  // namespace zelkmodel::python
