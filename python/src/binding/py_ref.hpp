// py_ref.hpp: an owned reference to a Python object.
#pragma once

#include <Python.h>

#include <string_view>
#include <utility>

#include "binding/interpreter_exit.hpp"

namespace zelkmodel::python {

/// Releases `o` (may be nullptr), or leaks it on a thread ended at exit (interpreter_exit.hpp).
inline void release_ref(PyObject* o) noexcept {
  if (o == nullptr) return;
  if (interpreter_out_of_reach()) [[unlikely]] {
    return;
  }
  Py_DECREF(o);
}

/// Owns one strong reference (or none). Moving transfers it; the destructor releases it, as
/// `release_ref` does.
class PyRef {
 public:
  PyRef() = default;
  /// Takes over a new (strong) reference; `nullptr` is allowed.
  static PyRef steal(PyObject* o) noexcept { return PyRef(o); }
  /// Adds a reference to a borrowed object.
  static PyRef borrow(PyObject* o) noexcept { return PyRef(Py_XNewRef(o)); }

  PyRef(const PyRef&) = delete;
  PyRef& operator=(const PyRef&) = delete;
  PyRef(PyRef&& other) noexcept : o_(std::exchange(other.o_, nullptr)) {}
  PyRef& operator=(PyRef&& other) noexcept {
    Py_XSETREF(o_, std::exchange(other.o_, nullptr));
    return *this;
  }
  ~PyRef() { release_ref(o_); }

  [[nodiscard]] PyObject* get() const noexcept { return o_; }
  explicit operator bool() const noexcept { return o_ != nullptr; }
  /// Hands the reference to the caller (a strong reference, possibly nullptr).
  [[nodiscard]] PyObject* release() noexcept { return std::exchange(o_, nullptr); }

 private:
  explicit PyRef(PyObject* o) noexcept : o_(o) {}
  PyObject* o_ = nullptr;
};

/// A new Python str of the UTF-8 text `s`, or nullptr with an exception set.
[[nodiscard]] inline PyObject* py_text(std::string_view s) {
  return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
}

}  // namespace zelkmodel::python
