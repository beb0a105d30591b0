#include "binding/caller_code.hpp"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace zelkmodel::python {
namespace caller_code_internal {
namespace {

// The lowest address of the thread's stack as last read, 0 while unknown; a frame below it is
// on a stack of someone else's making, which is never refused.
thread_local std::uintptr_t stack_base = 0;
// The process's stack limit when the bounds were read: the main thread's stack grows to it.
thread_local rlim_t limit_read = 0;

// How far below a frame the next read is tried after a read failed (glibc reads the main
// thread's bounds from /proc, which needs a free file descriptor).
constexpr std::uintptr_t kRetryStep = kStackReserve / 4;

// The gap the kernel keeps between a growing stack and the mapping below it (1 MiB by default).
constexpr std::size_t kGuardGap = std::size_t{1} << 20;

// Whether the stack at `base` is the main thread's and ends at a mapping below it: glibc then
// gives the main thread's stack the room up to that mapping, nearer than the stack limit, of
// which the kernel lets it grow into all but the gap.
bool ends_at_a_mapping(std::uintptr_t base) noexcept {
  if (getpid() != gettid()) return false;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  unsigned char resident = 0;
  return mincore(reinterpret_cast<void*>(base - page), page, &resident) == 0;
}

// Reads the bounds of this thread's stack into `stack_floor` and `stack_base`; false when they
// cannot be read.
bool read_stack() noexcept {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
  void* low = nullptr;
  std::size_t size = 0;
  const bool known = pthread_attr_getstack(&attr, &low, &size) == 0 && size != 0;
  pthread_attr_destroy(&attr);
  if (!known) return false;
  stack_base = reinterpret_cast<std::uintptr_t>(low);
  const std::size_t gap = ends_at_a_mapping(stack_base) ? std::min(kGuardGap, size / 2) : 0;
  stack_floor = stack_base + gap + std::min(kStackReserve, (size - gap) / 4);
  return true;
}

}  // namespace

bool room_below_floor(std::uintptr_t here) {
  // Judged on the stack as it stands: read again when unknown, and when the stack limit changed
  // since the last read (a program raises it before recursing deep).
  rlimit limit{};
  const rlim_t now = getrlimit(RLIMIT_STACK, &limit) == 0 ? limit.rlim_cur : limit_read;
  if (stack_base == 0 || now != limit_read) {
    if (!read_stack()) {
      // Unknown: never refused, but tried again a step deeper, so that a descriptor freed
      // meanwhile lets the read succeed before the stack runs out.
      stack_base = 0;
      stack_floor = here > kRetryStep ? here - kRetryStep : 0;
      return true;
    }
    limit_read = now;
    if (here >= stack_floor) return true;
  }
  if (here < stack_base) return true;
  raise(PyExc_RecursionError, "maximum recursion depth exceeded while calling a Python object");
  return false;
}

}  // namespace caller_code_internal
}  // namespace zelkmodel::python
