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

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "binding/converter.hpp"
#include "binding/entry.hpp"
#include "binding/exceptions.hpp"

namespace zelkmodel::python {

/// One kind of capsule: its exact name and, in the type, the handle it carries. Declaring a
/// name once with its handle type keeps readers and writers of that name in agreement.
template <class H>
struct CapsuleKind {
  using Handle = H;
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

/// Whether `value` is exactly a capsule object.
[[nodiscard]] inline bool is_capsule(PyObject* value) { return PyCapsule_CheckExact(value); }

/// A capsule argument: exactly a capsule object, given to the body as it is.
using CapsuleArg = ObjectOf<is_capsule, "CapsuleType">;

/// Checks that `value` is a tuple (subclasses too) of two items; otherwise TypeError
/// "argument '{param}': ..." for another type or ValueError naming the expected and actual
/// length, and false.
[[nodiscard]] bool pair_arg(const char* param, PyObject* value);

/// A pair argument (`pair_arg`) whose items `First` and `Second` convert, in that order and
/// under the pair's parameter name.
template <Converter First, Converter Second>
struct PairOf {
  using Value = std::pair<typename First::Value, typename Second::Value>;
  static constexpr const char* kAnnotation =
      kJoinedText<annotation_part::kTuple, First::kAnnotation, annotation_part::kComma,
                  Second::kAnnotation, annotation_part::kClose>.data();
  static std::optional<Value> convert(PyObject* o, const char* param) {
    if (!pair_arg(param, o)) return std::nullopt;
    std::optional<typename First::Value> first = First::convert(PyTuple_GET_ITEM(o, 0), param);
    if (!first) return std::nullopt;
    std::optional<typename Second::Value> second = Second::convert(PyTuple_GET_ITEM(o, 1), param);
    if (!second) return std::nullopt;
    return Value(std::move(*first), std::move(*second));
  }
};

// ---- the methods ---------------------------------------------------------------------------

namespace capsule_detail {
// The carrier that `_to_capsule` makes is what `_from_capsule` takes: one annotation for both.
template <class Receiver, class C>
inline constexpr auto kToCapsule = method<Receiver>("_to_capsule").returns(C::kAnnotation);
template <class C>
inline constexpr auto kFromCapsule =
    static_method("_from_capsule", arg<C>("capsule")).returns("Self");
}  // namespace capsule_detail

/// The rows `_to_capsule($self)` and `_from_capsule(capsule)` of a class: `To(receiver value)`
/// makes the carrier (a capsule, a tuple holding one, a str), `From(carrier)` a new object
/// from the carrier that `C` converted.
template <class Receiver, auto To, auto From, Converter C = CapsuleArg>
std::array<PyMethodDef, 2> capsule_rows() {
  return {def<capsule_detail::kToCapsule<Receiver, C>, To>(),
          def<capsule_detail::kFromCapsule<C>, From>()};
}

/// `To` of a class whose value is the handle `Kind` carries.
template <const auto& Kind>
PyObject* handle_to_capsule(const typename std::remove_cvref_t<decltype(Kind)>::Handle& h) {
  return to_capsule(Kind, h);
}

/// `From` of such a class: a capsule named `Kind.name` (ValueError otherwise), its handle
/// given to `Wrap`.
template <const auto& Kind, PyObject* (*Wrap)(typename std::remove_cvref_t<decltype(Kind)>::Handle)>
PyObject* handle_from_capsule(PyObject* capsule) {
  auto handle = from_capsule(Kind, capsule);
  return handle ? Wrap(std::move(*handle)) : nullptr;
}

/// `From` of a class whose `Content` designates the handle of `A` or of `B`: a capsule of
/// either name, `Wrap(Content(handle))`; another name is ValueError "input is an unexpected
/// capsule type.".
template <const auto& A, const auto& B, class Content, PyObject* (*Wrap)(Content)>
PyObject* either_from_capsule(PyObject* capsule) {
  const auto wrap = [](auto handle) {
    return handle ? Wrap(Content(std::move(*handle))) : nullptr;
  };
  if (capsule_is(A, capsule)) return wrap(from_capsule(A, capsule));
  if (capsule_is(B, capsule)) return wrap(from_capsule(B, capsule));
  raise(PyExc_ValueError, "input is an unexpected capsule type.");
  return nullptr;
}

}  // namespace zelkmodel::python
