// Encoding, decoding and capsule exchange of PyExpression.
#include <array>
#include <utility>

#include "binding/capsule.hpp"
#include "binding/entry.hpp"
#include "binding/hold.hpp"
#include "expression/expression.hpp"
#include "serializer/codec_methods.hpp"
#include "zelkmodel/serializer/encodables/expression.hpp"

namespace zelkmodel::python {
namespace {

using ExprHold = SharedHold<PyExprContent>;

// ---- encoding ----------------------------------------------------------------------------

struct ExpressionCodec {
  using Receiver = ExprHold;
  using Decoded = core::Expression;
  // An expression refers to variables of an environment, so decoding also needs one, given as a
  // PyEnvironment or as encoded bytes.
  static constexpr bool kInEnv = true;
  // The defaults quoted in these texts are plain words, not derived from EncodeArgs, so a change
  // of either has to be repeated in the other.
  static constexpr CodecDocs kDocs{
      .encode =
          "Serialize the expression into a compact binary format.\n\n"
          "The result is compressed by default, at compression level 3.\n\n"
          "Parameters\n"
          "----------\n"
          "compress : bool, optional\n"
          "    Whether to compress the result. Default is `True`; `None` stores it "
          "uncompressed.\n"
          "level : int, optional\n"
          "    The compression level. Default is `3`; `None` means the default.\n\n"
          "Returns\n"
          "-------\n"
          "bytes\n"
          "    The encoded expression.\n\n"
          "Raises\n"
          "------\n"
          "PyCompressionError\n"
          "    If the compression fails.",
      .serialize = "Alias for `encode()`.\n\nSee `encode()` for full usage details.",
      .decode =
          "Reconstruct an expression from encoded bytes.\n\n"
          "Parameters\n"
          "----------\n"
          "data : bytes\n"
          "    The encoded expression.\n"
          "env : PyEnvironment or bytes\n"
          "    The environment of the expression, or the bytes of an encoded environment, "
          "which\n"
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
          "    If a compressed payload cannot be decompressed.",
      .deserialize = "Alias for `decode()`.\n\nSee `decode()` for full usage details.",
  };
  // The whole encoding runs under the read lock, so the bytes reflect a single state of the
  // expression. For a model view that lock covers the whole model, though only the objective is
  // encoded.
  static Result<serializer::Bytes> encode(const PyExprContent& c, const EncodeArgs& o) {
    return c.read(
        [&](const core::Expression& e) { return serializer::encode(e, o.compress, o.level); });
  }
  // The result is a standalone expression in a new cell, even when the bytes were taken from a
  // model's objective; the link to the model is not restored.
  static PyObject* wrap(core::Expression e) { return new_expression(std::move(e)); }
};

// ---- capsules ----------------------------------------------------------------------------

constexpr CapsuleKind<ExprCell> kExprCapsule{"builtins.capsule.PyExprContent.Expr"};
// Expression and model cells are different types, so each has its own capsule kind, and
// either_from_capsule is given both in order to accept either.
constexpr CapsuleKind<ModelCell> kModelCapsule{"builtins.capsule.PyExprContent.Model"};

// Hands over the cell rather than a copy of the expression, and for a view this is the model's
// cell, not just its objective. The second dereference needs no check: the content holds one of
// two cell types, and the first has been ruled out.
PyObject* content_to_capsule(const PyExprContent& content) {
  if (const ExprCell* cell = content.expr_cell()) return to_capsule(kExprCapsule, *cell);
  return to_capsule(kModelCapsule, *content.model_cell());
}

// ---- the block ---------------------------------------------------------------------------

auto methods = method_table(
    codec_rows<ExpressionCodec>(),
    capsule_rows<
        ExprHold, content_to_capsule,
        either_from_capsule<kExprCapsule, kModelCapsule, PyExprContent, new_expression>>());

}  // namespace

// Expression.cpp lists this function in kBlocks, which is how these methods join PyExpression. The
// block points into `methods` without copying it, so the table must keep static storage.
MethodBlock expression_encoding_block() { return {methods.data(), nullptr}; }

}  // namespace zelkmodel::python
