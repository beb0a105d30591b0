#include "binding/caller_code.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace zelkmodel::python {
namespace caller_code_internal {
namespace {

// The lowest address of the thread's stack, once read; a frame below it is on a stack of
// someone else's making, which is never refused.
thread_local std::uintptr_t stack_base = 0;

// Reads the bounds of this thread's stack into `stack_floor` and `stack_base`; a stack that
// cannot be read is never refused.
void read_stack() noexcept {
  stack_floor = 0;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
  void* low = nullptr;
  std::size_t size = 0;
  const bool known = pthread_attr_getstack(&attr, &low, &size) == 0 && size != 0;
  pthread_attr_destroy(&attr);
  if (!known) return;
  stack_base = reinterpret_cast<std::uintptr_t>(low);
  stack_floor = stack_base + std::min(kStackReserve, size / 4);
}

}  // namespace

bool room_below_floor(std::uintptr_t here) {
  if (stack_floor == UINTPTR_MAX) {
    read_stack();
    if (here >= stack_floor) return true;
  }
  if (here < stack_base) return true;
  raise(PyExc_RecursionError, "maximum recursion depth exceeded while calling a Python object");
  return false;
}

}  // namespace caller_code_internal
}  // namespace zelkmodel::python
