#include "binding/caller_code.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdint>

namespace zelkmodel::python {
namespace {

// The thread's stack as the module guards it: calls into the caller's code start above
// `floor`; a frame below `base` is on a stack of someone else's making.
struct StackGuard {
  std::uintptr_t base = 0;
  std::uintptr_t floor = 0;
  bool read = false;
};
thread_local StackGuard guard;

// Reads the bounds of this thread's stack; a stack it cannot read is never refused.
void read_guard() noexcept {
  guard.read = true;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
  void* low = nullptr;
  std::size_t size = 0;
  const bool known = pthread_attr_getstack(&attr, &low, &size) == 0 && size != 0;
  pthread_attr_destroy(&attr);
  if (!known) return;
  guard.base = reinterpret_cast<std::uintptr_t>(low);
  guard.floor = guard.base + std::min(kStackReserve, size / 4);
}

}  // namespace

bool room_for_call() noexcept {
  if (!guard.read) [[unlikely]]
    read_guard();
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (here >= guard.floor || here < guard.base) [[likely]]
    return true;
  raise(PyExc_RecursionError, "maximum recursion depth exceeded while calling a Python object");
  return false;
}

}  // namespace zelkmodel::python
