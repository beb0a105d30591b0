// build_once.hpp: a process-wide value built on first use, under the interpreter lock.
#pragma once

#include <Python.h>

#include <atomic>
#include <utility>

namespace zelkmodel::python {

/// A pointer built once per process by the first call that finds none, then kept.
///
/// Every call holds the interpreter lock, but building may call into Python, which can let
/// another thread in before the value is published. That thread never waits: waiting with
/// the interpreter lock held would stop the builder, and waiting without it could still
/// deadlock with a builder that waits for this thread. It builds too; the value published
/// first is kept and the other given to `discard`, so every caller sees the same value.
/// A build that fails (returns nullptr or throws) publishes nothing: the next call builds
/// again. A build must not ask its own cell for the value (it would build forever).
/// Constant-initialised, so a namespace-scope or static cell costs no guard.
template <class T>
class BuildOnce {
 public:
  constexpr BuildOnce() noexcept = default;
  BuildOnce(const BuildOnce&) = delete;
  BuildOnce& operator=(const BuildOnce&) = delete;

  /// The value, made by `build()` if there is none yet. `build` returns a new value, or
  /// nullptr with a Python exception set (then `get` returns nullptr too); it may throw.
  /// `discard(value)` drops a value built by a call that another one beat to publishing.
  template <class Build, class Discard>
  [[nodiscard]] T* get(Build&& build, Discard&& discard) {
    if (T* value = value_.load(std::memory_order_acquire)) return value;
    T* built = std::forward<Build>(build)();
    if (built == nullptr) return nullptr;
    T* first = nullptr;
    if (value_.compare_exchange_strong(first, built, std::memory_order_acq_rel)) return built;
    std::forward<Discard>(discard)(built);
    return first;
  }

  /// As above for a Python object (a new reference, then kept for the life of the process):
  /// one that lost the race is released.
  template <class Build>
  [[nodiscard]] T* get(Build&& build) {
    return get(std::forward<Build>(build),
               [](T* lost) { Py_DECREF(reinterpret_cast<PyObject*>(lost)); });
  }

 private:
  std::atomic<T*> value_{nullptr};
};

}  // namespace zelkmodel::python
