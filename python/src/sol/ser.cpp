// Encoding, decoding and capsule exchange of PySolution.
#include <optional>
#include <utility>

#include "binding/args.hpp"
#include "binding/capsule.hpp"
#include "binding/exceptions.hpp"
#include "serializer/serialize_args.hpp"
#include "sol/solution.hpp"
#include "zelkmodel/serializer/encodables/solution.hpp"

namespace zelkmodel::python {
namespace {

constexpr auto kEncode = params<0>("encode", "compress", "level");
constexpr auto kSerialize = params<0>("serialize", "compress", "level");

template <const auto& Sig>
PyObject* solution_encode(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
  return catch_outside([&]() -> PyObject* {
    SolutionHold hold(self);
    if (!hold) return SolutionHold::refused();
    const std::optional<EncodeArgs> options = parse_encode_args(Sig.view(), args, nargs, kwnames);
    if (!options) return nullptr;
    return catch_panic([&] {
      // The blob is built under the read lock, the bytes object after its release.
      const Result<serializer::Bytes> blob =
          serializer::encode(*hold->read(), options->compress, options->level);
      return blob_to_python(blob);
    });
  });
}

constexpr auto kDecode = params<1>("decode", "data");
constexpr auto kDeserialize = params<1>("deserialize", "data");

template <const auto& Sig>
PyObject* solution_decode(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
  return catch_outside([&]() -> PyObject* {
    const std::optional<serializer::ByteView> data =
        parse_decode_args(Sig.view(), args, nargs, kwnames);
    if (!data) return nullptr;
    return catch_panic([&]() -> PyObject* {
      std::optional<core::Solution> solution = decode_blob<core::Solution>(*data);
      if (!solution) return nullptr;
      return new_solution(std::move(*solution));
    });
  });
}

constexpr CapsuleKind<SolutionCell> kSolutionCapsule{"builtins.capsule.PySolution"};

PyObject* solution_to_capsule(PyObject* self, PyObject*) {
  return with_cell(self,
                   [](const SolutionCell& cell) { return to_capsule(kSolutionCapsule, cell); });
}

PyObject* solution_from_capsule(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  return catch_outside([&]() -> PyObject* {
    PyObject* capsule = parse_capsule_args(args, nargs, kwnames);
    if (capsule == nullptr) return nullptr;
    return catch_panic([&]() -> PyObject* {
      std::optional<SolutionCell> cell = from_capsule(kSolutionCapsule, capsule);
      if (!cell) return nullptr;
      return new_solution(std::move(*cell));
    });
  });
}

constexpr int kArgs = METH_FASTCALL | METH_KEYWORDS;

PyMethodDef ser_methods[] = {
    {"encode", as_cfunction(solution_encode<kEncode>), kArgs,
     "encode($self, compress=True, level=3)\n--\n\n"},
    {"serialize", as_cfunction(solution_encode<kSerialize>), kArgs,
     "serialize($self, compress=True, level=3)\n--\n\n"
     "Alias for `encode()`.\n\nSee `encode()` for full documentation."},
    {"decode", as_cfunction(solution_decode<kDecode>), kArgs | METH_CLASS,
     "decode($cls, data)\n--\n\n"},
    {"deserialize", as_cfunction(solution_decode<kDeserialize>), kArgs | METH_CLASS,
     "deserialize($cls, data)\n--\n\n"
     "Alias for `decode()`.\n\nSee `decode()` for full documentation."},
    {"_to_capsule", as_cfunction(solution_to_capsule), METH_NOARGS,
     "_to_capsule($self)\n--\n\n"},
    {"_from_capsule", as_cfunction(solution_from_capsule), kArgs | METH_STATIC,
     "_from_capsule(capsule)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

MethodBlock solution_ser_block() { return {ser_methods, nullptr}; }

}  // namespace zelkmodel::python
