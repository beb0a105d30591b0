// hold.hpp: per-object receiver holds, shared or exclusive, refused at once.
#pragma once

#include <Python.h>

#include <utility>

#include "binding/boxed.hpp"
#include "binding/exceptions.hpp"
#include "zelkmodel/core/rw_lock.hpp"

namespace zelkmodel::python {

/// The hold state of one Python object: the library's lock policy, so a conflicting hold is
/// refused at once; `HoldGuard` reports the refusal as RuntimeError. Only holders of the
/// interpreter lock touch it.
using HoldFlag = core::BasicRwLock<core::LockSharing::InterpreterLock>;

/// The value of an object that carries a hold state beside one C++ value.
template <class T>
struct HeldValue {
  template <class... Args>
  explicit HeldValue(Args&&... args) : value(std::forward<Args>(args)...) {}
  HoldFlag hold;
  T value;
};

/// The layout of such an object (for `basicsize`).
template <class T>
using Held = Boxed<HeldValue<T>>;

template <class T>
[[nodiscard]] HeldValue<T>* as_held(PyObject* o) noexcept {
  return &unbox<HeldValue<T>>(o);
}

/// A new instance of `type` (whose layout is `Held<T>`) holding `T(args...)`, or nullptr
/// with an exception set.
template <class T, class... Args>
[[nodiscard]] PyObject* new_held(PyTypeObject* type, Args&&... args) {
  return box<HeldValue<T>>(type, std::forward<Args>(args)...);
}

/// tp_dealloc of a `Held<T>` type that holds no Python references.
template <class T>
void held_dealloc(PyObject* o) {
  boxed_dealloc<HeldValue<T>>(o);
}

/// Texts of a refused hold, raised as RuntimeError where a refusal is not answered with
/// NotImplemented.
inline constexpr const char* kHeldExclusively = "Already mutably borrowed";
inline constexpr const char* kHeldAlready = "Already borrowed";

/// A scoped hold of one object's value; empty (false) when the hold was refused.
template <class T, bool Exclusive>
class HoldGuard {
 public:
  HoldGuard() = default;
  explicit HoldGuard(PyObject* o) noexcept {
    HeldValue<T>* h = as_held<T>(o);
    if (Exclusive ? h->hold.try_lock() : h->hold.try_lock_shared()) held_ = h;
  }
  HoldGuard(const HoldGuard&) = delete;
  HoldGuard& operator=(const HoldGuard&) = delete;
  HoldGuard(HoldGuard&& other) noexcept : held_(std::exchange(other.held_, nullptr)) {}
  ~HoldGuard() {
    if (held_ == nullptr) return;
    if constexpr (Exclusive) {
      held_->hold.unlock();
    } else {
      held_->hold.unlock_shared();
    }
  }
  explicit operator bool() const noexcept { return held_ != nullptr; }
  [[nodiscard]] T& operator*() const noexcept { return held_->value; }
  [[nodiscard]] T* operator->() const noexcept { return &held_->value; }

  /// Sets RuntimeError for the refusal; returns nullptr.
  static PyObject* refused() {
    raise(PyExc_RuntimeError, Exclusive ? kHeldAlready : kHeldExclusively);
    return nullptr;
  }

 private:
  HeldValue<T>* held_ = nullptr;
};

template <class T>
using SharedHold = HoldGuard<T, false>;
template <class T>
using ExclusiveHold = HoldGuard<T, true>;

}  // namespace zelkmodel::python
