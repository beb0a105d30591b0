// unsendable.hpp: objects bound to the thread that created them.
//
// PyPipeline, PyIfElsePass and PyPassManager may be used only from their creating thread:
// every member checks first, and an object released on another thread is left undestroyed
// (reported through the interpreter's unraisable-error hook) rather than torn down there.
#pragma once

#include <Python.h>

#include <memory>
#include <optional>
#include <utility>

#include "binding/entry.hpp"
#include "binding/hold.hpp"

namespace zelkmodel::python {

/// The creating thread of an object, recorded when it is made.
class ThreadOwner {
 public:
  ThreadOwner() noexcept : thread_(PyThread_get_thread_ident()) {}
  [[nodiscard]] bool is_current() const noexcept { return thread_ == PyThread_get_thread_ident(); }

 private:
  unsigned long thread_;
};

/// true on the creating thread; otherwise false with RuntimeError
/// "{path} is unsendable, but sent to another thread".
bool check_thread(const ThreadOwner& owner, const char* path);

/// Hands "{path} is unsendable, but is being dropped on another thread" (a RuntimeError) to
/// the unraisable-error hook; a pending exception is kept aside meanwhile.
void report_foreign_drop(const char* path);

/// The state of an object bound to its creating thread: the owner and the native value,
/// empty only after the garbage collector cleared the object to break a cycle.
template <class T>
struct ThreadBound {
  explicit ThreadBound(T v) : value(std::move(v)) {}
  ThreadOwner owner;
  std::optional<T> value;
};

namespace unsendable_detail {

template <class T>
int drop_value(PyObject* self) {
  HeldValue<ThreadBound<T>>* held = as_held<ThreadBound<T>>(self);
  if (!held->hold.free()) return 0;
  std::optional<T> dropped;
  dropped.swap(held->value.value);
  return 0;
}

}  // namespace unsendable_detail

/// tp_clear of an object whose layout is `Held<ThreadBound<T>>`: drops the value (and the
/// Python objects it refers to) unless the object is held. It is moved out first, so
/// finalisers that run while it goes find the object cleared.
template <class T>
inline constexpr auto clear_thread_bound = slot_entry<SelfObject, unsendable_detail::drop_value<T>>;

/// The receiver policy of an object bound to its creating thread, whose layout is
/// `Held<State>` with the creator in `State::owner`: refused on another thread (the
/// RuntimeError of `check_thread` with `Path`), then as the shared or exclusive hold refuses.
/// `*guard` is the state.
template <class State, bool Exclusive, const auto& Path>
class OwnerHold {
 public:
  explicit OwnerHold(PyObject* o) {
    if (!check_thread(as_held<State>(o)->value.owner, Path)) return;
    hold_.emplace(o);
    if (!*hold_) {
      HoldGuard<State, Exclusive>::refused();
      hold_.reset();
    }
  }
  explicit operator bool() const noexcept { return hold_.has_value(); }
  [[nodiscard]] State& operator*() const noexcept { return **hold_; }
  [[nodiscard]] State* operator->() const noexcept { return &**hold_; }
  static PyObject* refused() noexcept { return nullptr; }  // the constructor set the error

 private:
  std::optional<HoldGuard<State, Exclusive>> hold_;
};

/// tp_dealloc of such an object, also the base step of a Python subclass's dealloc (which
/// has cleared the subclass's fields and leaves the release of the type to this one). An
/// object released on another thread is reported and left undestroyed.
template <class T, const auto& Path>
void dealloc_thread_bound(PyObject* self) {
  PyObject_GC_UnTrack(self);
  HeldValue<ThreadBound<T>>* held = as_held<ThreadBound<T>>(self);
  if (!held->value.owner.is_current()) {
    report_foreign_drop(Path);
    return;
  }
  PyTypeObject* type = Py_TYPE(self);
  std::destroy_at(held);
  type->tp_free(self);
  Py_DECREF(type);
}

}  // namespace zelkmodel::python
