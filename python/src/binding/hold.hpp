// hold.hpp: per-object receiver holds, shared or exclusive, refused at once.
#pragma once

#include <Python.h>

#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace zelkmodel::python {

/// The hold state of one Python object: a count of shared holds, or one exclusive hold.
/// Every call holds the interpreter lock, so a plain counter suffices; a conflicting request
/// can only come from the same call chain and is refused instead of waited for.
class HoldFlag {
 public:
  [[nodiscard]] bool try_shared() noexcept {
    if (state_ < 0) return false;
    ++state_;
    return true;
  }
  void release_shared() noexcept { --state_; }
  [[nodiscard]] bool try_exclusive() noexcept {
    if (state_ != 0) return false;
    state_ = kExclusive;
    return true;
  }
  void release_exclusive() noexcept { state_ = 0; }
  [[nodiscard]] bool held_exclusively() const noexcept { return state_ < 0; }
  [[nodiscard]] bool free() const noexcept { return state_ == 0; }

 private:
  static constexpr std::int32_t kExclusive = -1;
  std::int32_t state_ = 0;
};

/// The layout of an object that carries a hold state and one C++ value.
template <class T>
struct Held {
  PyObject_HEAD
  HoldFlag hold;
  T value;
};

template <class T>
[[nodiscard]] Held<T>* as_held(PyObject* o) noexcept {
  return reinterpret_cast<Held<T>*>(o);
}

/// A new instance of `type` (whose layout is `Held<T>`) holding `T(args...)`, or nullptr
/// with an exception set.
template <class T, class... Args>
[[nodiscard]] PyObject* new_held(PyTypeObject* type, Args&&... args) {
  if (type == nullptr) return nullptr;
  PyObject* o = type->tp_alloc(type, 0);
  if (o == nullptr) return nullptr;
  Held<T>* h = as_held<T>(o);
  std::construct_at(&h->hold);
  try {
    std::construct_at(&h->value, std::forward<Args>(args)...);
  } catch (...) {
    type->tp_free(o);
    Py_DECREF(type);
    throw;
  }
  return o;
}

/// tp_dealloc of a `Held<T>` type that holds no Python references.
template <class T>
void held_dealloc(PyObject* o) {
  PyTypeObject* type = Py_TYPE(o);
  std::destroy_at(&as_held<T>(o)->value);
  type->tp_free(o);
  Py_DECREF(type);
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
    Held<T>* h = as_held<T>(o);
    if (Exclusive ? h->hold.try_exclusive() : h->hold.try_shared()) held_ = h;
  }
  HoldGuard(const HoldGuard&) = delete;
  HoldGuard& operator=(const HoldGuard&) = delete;
  HoldGuard(HoldGuard&& other) noexcept : held_(std::exchange(other.held_, nullptr)) {}
  ~HoldGuard() {
    if (held_ == nullptr) return;
    if constexpr (Exclusive) {
      held_->hold.release_exclusive();
    } else {
      held_->hold.release_shared();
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
  Held<T>* held_ = nullptr;
};

template <class T>
using SharedHold = HoldGuard<T, false>;
template <class T>
using ExclusiveHold = HoldGuard<T, true>;

}  // namespace zelkmodel::python
