// hold.hpp: per-object receiver holds, shared or exclusive, refused at once.
#pragma once

#include <Python.h>

#include <atomic>
#include <cstdint>
#include <utility>

#include "binding/boxed.hpp"
#include "zelkmodel/core/rw_lock.hpp"

namespace zelkmodel::python {

/// The count of a hold: only holders of the interpreter lock touch it, and that lock orders
/// every access, so plain reads and writes suffice. The members of std::atomic that the lock
/// uses, memory orders ignored.
class HoldCount {
 public:
  constexpr explicit HoldCount(std::int32_t v) noexcept : v_(v) {}
  [[nodiscard]] std::int32_t load(std::memory_order) const noexcept { return v_; }
  void store(std::int32_t v, std::memory_order) noexcept { v_ = v; }
  void fetch_sub(std::int32_t d, std::memory_order) noexcept { v_ -= d; }
  bool compare_exchange_strong(std::int32_t& expected, std::int32_t desired, std::memory_order,
                               std::memory_order) noexcept {
    if (v_ != expected) {
      expected = v_;
      return false;
    }
    v_ = desired;
    return true;
  }
  bool compare_exchange_weak(std::int32_t& expected, std::int32_t desired, std::memory_order s,
                             std::memory_order f) noexcept {
    return compare_exchange_strong(expected, desired, s, f);
  }

 private:
  std::int32_t v_;
};

/// The hold state of one Python object: the library's lock policy, so a conflicting hold is
/// refused at once; `HoldGuard` reports the refusal as RuntimeError.
using HoldFlag = core::BasicRwLock<HoldCount>;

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
    PyErr_SetString(PyExc_RuntimeError, Exclusive ? kHeldAlready : kHeldExclusively);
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
