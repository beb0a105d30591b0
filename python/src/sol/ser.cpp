// Encoding, decoding and capsule exchange of PySolution.
#include <array>
#include <utility>

#include "binding/capsule.hpp"
#include "binding/entry.hpp"
#include "serializer/codec_methods.hpp"
#include "sol/solution.hpp"
#include "zelkmodel/serializer/encodables/solution.hpp"

namespace zelkmodel::python {
namespace {

// The settings from which codec_rows makes the method rows: what the methods are called on, what
// decoding yields, and how to get from one to the other.
struct SolutionCodec {
  using Receiver = SolutionHold;
  using Decoded = core::Solution;
  static constexpr bool kInEnv = false;
  static constexpr CodecDocs kDocs{
      .encode = "",
      .serialize = "Alias for `encode()`.\n\nSee `encode()` for full documentation.",
      .decode = "",
      .deserialize = "Alias for `decode()`.\n\nSee `decode()` for full documentation.",
  };
  static Result<serializer::Bytes> encode(const SolutionCell& cell, const EncodeArgs& o) {
    // The read guard is a temporary that lasts to the end of this statement, so the solution stays
    // locked for the whole encoding and cannot change halfway.
    return serializer::encode(*cell.read(), o.compress, o.level);
  }
  // Decoding makes a new Python object that takes over the solution; no existing one is altered.
  static PyObject* wrap(core::Solution solution) { return new_solution(std::move(solution)); }
};

// Export and import below share this one kind, so they agree on the capsule name.
constexpr CapsuleKind<SolutionCell> kSolutionCapsule{"builtins.capsule.PySolution"};

// Static, because solution_ser_block hands out a pointer into it.
auto ser_methods =
    method_table(codec_rows<SolutionCodec>(),
                 capsule_rows<SolutionHold, handle_to_capsule<kSolutionCapsule>,
                              handle_from_capsule<kSolutionCapsule, new_solution>>());

}  // namespace

MethodBlock solution_ser_block() { return {ser_methods.data(), nullptr}; }

}  // namespace zelkmodel::python
