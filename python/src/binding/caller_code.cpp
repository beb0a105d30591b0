#include "binding/caller_code.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>

// Where glibc records the end of the main thread's stack, as its arguments begin; no header
// declares it.
extern "C" void* __libc_stack_end;

namespace zelkmodel::python {
namespace caller_code_internal {
namespace {

// How far below a frame the bounds are read next: below the frame of the last read on the main
// thread's stack, whose room can shrink after a read (a mapping placed below it, a lower stack
// limit), and of a read that failed (glibc reads the main thread's bounds from /proc, which
// needs a free file descriptor).
constexpr std::uintptr_t kReadStep = kStackReserve / 4;

// The gap the kernel keeps between a growing stack and an accessible mapping below it (1 MiB by
// default); it keeps none to a mapping that is neither readable, writable nor executable.
constexpr std::uintptr_t kGuardGap = std::uintptr_t{1} << 20;

// This thread's stack as last read.
struct StackRead {
  std::uintptr_t base = 0;   // the lowest address it can use; 0 while unknown
  std::uintptr_t top = 0;    // above its highest frame
  std::uintptr_t floor = 0;  // its lowest frame that is not refused
  // Below `reach`, a frame is on another stack: below `base`, or for the main thread's stack,
  // which grows to the stack limit and whose neighbourhood can change, below the end of the
  // mapping under it. That stack is read again on a frame below `base` or a step below `mark`,
  // the frame of the last read, and before refusing when `limit`, the stack limit of that
  // read, changed since.
  std::uintptr_t reach = 0;
  bool grows = false;
  std::uintptr_t mark = 0;
  rlim_t limit = 0;
};

thread_local StackRead stack;

std::uintptr_t step_below(std::uintptr_t at) noexcept {
  return at > kReadStep ? at - kReadStep : 0;
}

bool on_stack(const StackRead& seen, std::uintptr_t here) noexcept {
  return seen.base <= here && here < seen.top;
}

std::optional<rlim_t> stack_limit() noexcept {
  rlimit limit{};
  if (getrlimit(RLIMIT_STACK, &limit) != 0) return std::nullopt;
  return limit.rlim_cur;
}

// A line of /proc/self/maps: its range, and whether it is readable, writable or executable.
struct Mapping {
  std::uintptr_t from = 0;
  std::uintptr_t to = 0;
  bool accessible = false;
};

// The mapping of the start of a line of /proc/self/maps ("from-to perms ..."); nullopt when
// malformed.
std::optional<Mapping> parse_mapping(std::string_view line) noexcept {
  Mapping m;
  const char* const end = line.data() + line.size();
  const auto from = std::from_chars(line.data(), end, m.from, 16);
  if (from.ec != std::errc{} || from.ptr == end || *from.ptr != '-') return std::nullopt;
  const auto to = std::from_chars(from.ptr + 1, end, m.to, 16);
  if (to.ec != std::errc{} || end - to.ptr < 4 || *to.ptr != ' ') return std::nullopt;
  const std::string_view perms(to.ptr + 1, 3);
  m.accessible = perms != "---";
  return m;
}

// The mapping holding `address` and the one just below it (empty when none), as
// /proc/self/maps tells; nullopt when it cannot be read or no mapping holds `address`.
std::optional<std::pair<Mapping, Mapping>> mapping_and_below(std::uintptr_t address) noexcept {
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::pair<Mapping, Mapping>> found;
  Mapping below;
  char chunk[2048];
  char line[64];  // enough for the range and the permissions
  std::size_t length = 0;
  ssize_t got = 0;
  while (!found && (got = read(fd, chunk, sizeof chunk)) > 0) {
    for (ssize_t i = 0; i < got && !found; ++i) {
      if (chunk[i] != '\n') {
        if (length < sizeof line) line[length++] = chunk[i];
        continue;
      }
      if (const std::optional<Mapping> m = parse_mapping({line, length})) {
        if (m->from <= address && address < m->to) found.emplace(*m, below);
        below = *m;
      }
      length = 0;
    }
  }
  close(fd);
  return found;
}

// The bounds glibc gives this thread's stack: for the main thread, down to the stack limit or
// the mapping below, whichever is nearer.
std::optional<std::pair<std::uintptr_t, std::uintptr_t>> thread_bounds() noexcept {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return std::nullopt;
  void* low = nullptr;
  std::size_t size = 0;
  const bool known = pthread_attr_getstack(&attr, &low, &size) == 0 && size != 0;
  pthread_attr_destroy(&attr);
  if (!known) return std::nullopt;
  const auto base = reinterpret_cast<std::uintptr_t>(low);
  return std::pair{base, base + size};
}

// Narrows the main thread's stack `seen` to what it can use: the part already mapped, and
// below it as far as the kernel lets it grow, which stops a gap short of an accessible mapping.
bool narrow_main_stack(StackRead& seen) noexcept {
  const std::optional<rlim_t> limit = stack_limit();
  const auto found = mapping_and_below(reinterpret_cast<std::uintptr_t>(__libc_stack_end));
  if (!limit || !found) return false;
  const auto& [own, below] = *found;
  const std::uintptr_t grows_to =
      below.accessible ? std::max(seen.base, below.to + kGuardGap) : seen.base;
  seen.base = std::min(own.from, grows_to);
  seen.reach = below.to;
  seen.grows = true;
  seen.limit = *limit;
  return true;
}

// Reads the bounds of this thread's stack, the frame at `here`; false when they cannot be read.
bool read_stack(std::uintptr_t here) noexcept {
  const auto bounds = thread_bounds();
  if (!bounds) return false;
  StackRead seen;
  std::tie(seen.base, seen.top) = *bounds;
  seen.reach = seen.base;
  // The main thread is told by its stack, not its id: the only thread of a child forked from
  // another thread has the process's id, and the stack glibc made for that thread.
  const auto main_end = reinterpret_cast<std::uintptr_t>(__libc_stack_end);
  if (on_stack(seen, main_end) && !narrow_main_stack(seen)) return false;
  const std::uintptr_t size = seen.top > seen.base ? seen.top - seen.base : 0;
  seen.floor = seen.base + std::min<std::uintptr_t>(kStackReserve, size / 4);
  const bool known = stack.base != 0;
  seen.mark = on_stack(seen, here) ? here : known ? stack.mark : seen.top;
  stack = seen;
  return true;
}

// Whether the bounds of the thread's stack must be read again before judging the frame at
// `here`, on it and below `stack_floor`.
bool stale(std::uintptr_t here) noexcept {
  if (!stack.grows) return false;
  if (here < stack.base || here < step_below(stack.mark)) return true;
  if (here >= stack.floor) return false;
  // Before refusing: a program raises the stack limit before recursing deep.
  const std::optional<rlim_t> limit = stack_limit();
  return limit && *limit != stack.limit;
}

}  // namespace

bool room_below_floor(std::uintptr_t here) {
  // A frame on a stack of someone else's making (a coroutine's) is never refused.
  if (stack.base != 0 && (here < stack.reach || here >= stack.top)) return true;
  if (stack.base == 0 || stale(here)) {
    if (!read_stack(here)) {
      // Tried again a step deeper, so that a descriptor freed meanwhile lets the read succeed
      // before the stack runs out; meanwhile judged on the bounds last read, if any.
      stack.mark = here;
      stack_floor = std::max(stack.floor, step_below(here));
      if (stack.base == 0) return true;
    } else {
      stack_floor = stack.grows ? std::max(stack.floor, step_below(stack.mark)) : stack.floor;
      if (!on_stack(stack, here)) return true;
    }
  }
  if (here >= stack.floor) return true;
  raise(PyExc_RecursionError, "maximum recursion depth exceeded while calling a Python object");
  return false;
}

}  // namespace caller_code_internal
}  // namespace zelkmodel::python
