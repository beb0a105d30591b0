// capsule.hpp: sharing contents with other extension modules through named capsules.
//
// A capsule made here points to a heap block that the capsule owns. The block's first word
// is a strong reference to the content: the handle object itself when the handle is one
// word (`core::ArcEnv`, `Shared<T>`), else a pointer to a heap copy of the handle (a
// `std::shared_ptr`). After it comes the capsule's name, owned by the block so that it lives
// exactly as long as the capsule. A consumer copies the handle out of the first word and so
// takes its own reference; the capsule keeps its own until it is destroyed.
//
// Example:
//   inline constexpr CapsuleKind<core::ArcEnv> kEnvCapsule{"builtins.capsule.PyEnvironment"};
//   PyObject* c = to_capsule(kEnvCapsule, env);                  // new reference or nullptr
//   std::optional<core::ArcEnv> back = from_capsule(kEnvCapsule, c);  // shares env
#pragma once

#include <Python.h>

#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace zelkmodel::python {

/// One kind of capsule: its exact name and, in the type, the handle it carries. Declaring a
/// name once with its handle type keeps readers and writers of that name in agreement.
template <class Handle>
struct CapsuleKind {
  const char* name;
};

namespace capsule_detail {

/// Whether the handle object itself fits the block's first word.
template <class Handle>
inline constexpr bool kInPlace =
    sizeof(Handle) == sizeof(void*) && alignof(Handle) == alignof(void*);

template <class Handle>
struct Block {
  using Word = std::conditional_t<kInPlace<Handle>, Handle, std::unique_ptr<const Handle>>;
  Block(const Handle& h, const char* n) : word(make(h)), name(n) {}
  static Word make(const Handle& h) {
    if constexpr (kInPlace<Handle>) {
      return h;
    } else {
      return std::make_unique<const Handle>(h);
    }
  }
  [[nodiscard]] Handle handle() const {
    if constexpr (kInPlace<Handle>) {
      return word;
    } else {
      return *word;
    }
  }
  Word word;  // first: the reference that the capsule owns
  std::string name;
};

/// The block pointer of a capsule made here, found through the capsule's own name; any
/// pending exception is left as it was.
void* own_block(PyObject* capsule) noexcept;

template <class Handle>
void destroy(PyObject* capsule) noexcept {
  delete static_cast<Block<Handle>*>(own_block(capsule));
}

}  // namespace capsule_detail

/// A new capsule named `kind.name` over a new reference to `handle`, or nullptr with the
/// interpreter's error set (nothing is kept then). Neither reads nor locks the content.
template <class Handle>
[[nodiscard]] PyObject* to_capsule(CapsuleKind<Handle> kind, const Handle& handle) {
  auto block = std::make_unique<capsule_detail::Block<Handle>>(handle, kind.name);
  PyObject* capsule =
      PyCapsule_New(block.get(), block->name.c_str(), capsule_detail::destroy<Handle>);
  if (capsule != nullptr) static_cast<void>(block.release());  // owned by the capsule now
  return capsule;
}

/// Whether `capsule` (a capsule object) is named exactly `kind.name`; raises nothing.
template <class Handle>
[[nodiscard]] bool capsule_is(CapsuleKind<Handle> kind, PyObject* capsule) noexcept {
  return PyCapsule_IsValid(capsule, kind.name) == 1;
}

/// A new reference to the handle in `capsule` (a capsule object), or nullopt with the
/// interpreter's ValueError set when the capsule is named otherwise. The capsule keeps its
/// reference.
template <class Handle>
[[nodiscard]] std::optional<Handle> from_capsule(CapsuleKind<Handle> kind, PyObject* capsule) {
  void* block = PyCapsule_GetPointer(capsule, kind.name);
  if (block == nullptr) return std::nullopt;
  return static_cast<const capsule_detail::Block<Handle>*>(block)->handle();
}

/// Checks that `value` is exactly a capsule object; otherwise TypeError
/// "argument '{param}': ..." and false.
[[nodiscard]] bool capsule_arg(const char* param, PyObject* value);

/// Checks that `value` is a tuple (subclasses too) of two items; otherwise TypeError
/// "argument '{param}': ..." for another type or ValueError naming the expected and actual
/// length, and false.
[[nodiscard]] bool pair_arg(const char* param, PyObject* value);

/// The one argument `capsule` of a `_from_capsule(capsule)` method, checked to be exactly a
/// capsule object (borrowed), or nullptr with TypeError set.
[[nodiscard]] PyObject* parse_capsule_args(PyObject* const* args, Py_ssize_t nargs,
                                           PyObject* kwnames);

/// The argument `capsule` of a `_from_capsule(capsule)` method, unchecked (borrowed), or
/// nullptr with TypeError set; for carriers other than a single capsule.
[[nodiscard]] PyObject* parse_carrier_args(PyObject* const* args, Py_ssize_t nargs,
                                           PyObject* kwnames);

}  // namespace zelkmodel::python
