// unsendable.hpp: objects bound to the thread that created them.
//
// PyPipeline, PyIfElsePass and PyPassManager may be used only from their creating thread:
// every member checks first, and an object released on another thread is left undestroyed
// (reported through the interpreter's unraisable-error hook) rather than torn down there.
#pragma once

#include <Python.h>

namespace zelkmodel::python {

/// The creating thread of an object, recorded when it is made.
class ThreadOwner {
 public:
  ThreadOwner() noexcept : thread_(PyThread_get_thread_ident()) {}
  [[nodiscard]] bool is_current() const noexcept {
    return thread_ == PyThread_get_thread_ident();
  }

 private:
  unsigned long thread_;
};

/// true on the creating thread; otherwise false with RuntimeError
/// "{path} is unsendable, but sent to another thread".
bool check_thread(const ThreadOwner& owner, const char* path);

/// Hands "{path} is unsendable, but is being dropped on another thread" (a RuntimeError) to
/// the unraisable-error hook; a pending exception is kept aside meanwhile.
void report_foreign_drop(const char* path);

}  // namespace zelkmodel::python
