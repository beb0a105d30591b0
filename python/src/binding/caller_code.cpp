#include "binding/caller_code.hpp"

#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

// How far below the frame of the last look at the main thread's stack the next comes (its room
// can change: a mapping placed below it, a lower or higher stack limit), and how far below the
// frame of a first read that failed the next read comes.
constexpr std::uintptr_t kReadStep = kStackReserve / 4;

// The gap the kernel keeps between a growing stack and an accessible mapping below it (1 MiB by
// default); it keeps none to a mapping that is neither readable, writable nor executable.
constexpr std::uintptr_t kGuardGap = std::uintptr_t{1} << 20;

// How the main thread's stack is watched as recursion passes new depths.
enum class Watch : unsigned char {
  // The kernel is asked at each step whether the stack reaches far enough below the frame
  // (`reaches`); /proc/self/maps is scanned only when it says no, when a frame passes below the
  // stack's end as scanned, or before refusing when the stack limit changed or the last scan was
  // made a step or more above the frame.
  probes,
  // A scan at each step: the kernel refused what a fresh scan said fits (a guard gap wider than
  // `kGuardGap`, an address space limit), or it cannot be asked (under valgrind).
  scans,
  // No scan can be made (no free file descriptor, no /proc): `base` is the lowest address a
  // probe reached and, once a probe below it failed, the lowest the stack can reach; a scan is
  // tried again at each step.
  guesses,
};

// This thread's stack as last read.
struct StackRead {
  std::uintptr_t base = 0;   // the lowest address it can use; 0 while unknown
  std::uintptr_t top = 0;    // above its highest frame
  std::uintptr_t floor = 0;  // its lowest frame not refused; 0 with no scan, its end unknown
  // Below `reach`, a frame is on another stack: below `base`, or for the main thread's stack,
  // which grows to the stack limit and whose neighbourhood can change, below the end of the
  // mapping under it (0 while only guessed). That stack is looked at again on a frame below
  // `base` or a step below `mark`, the frame of the last look, and before refusing.
  std::uintptr_t reach = 0;
  bool grows = false;
  std::uintptr_t mark = 0;
  std::uintptr_t scanned = 0;  // the frame of the last scan of /proc/self/maps
  rlim_t limit = 0;            // the stack limit of that scan
  std::uintptr_t reached = 0;  // the lowest address a probe found in the stack's mapping
  Watch watch = Watch::probes;
};

thread_local StackRead stack;

std::uintptr_t step_below(std::uintptr_t at) noexcept {
  return at > kReadStep ? at - kReadStep : 0;
}

bool on_stack(const StackRead& seen, std::uintptr_t here) noexcept {
  return seen.base <= here && here < seen.top;
}

std::uintptr_t page_size() noexcept {
  static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  return page;
}

// The page boundary `by` or more below `at`, 0 when there is none.
std::uintptr_t page_below(std::uintptr_t at, std::uintptr_t by) noexcept {
  return at > by ? (at - by) & -page_size() : 0;
}

std::optional<rlim_t> stack_limit() noexcept {
  rlimit limit{};
  if (getrlimit(RLIMIT_STACK, &limit) != 0) return std::nullopt;
  return limit.rlim_cur;
}

// What the kernel answers when asked whether a stack reaches an address.
enum class Reach : unsigned char { yes, no, unknown };

Reach ask_kernel(std::uintptr_t at) noexcept {
  // rt_sigprocmask copies the new mask in from `at` before it looks at `how`, and an unknown
  // `how` changes nothing. The copy faults as the thread itself would: below a stack's mapping
  // the kernel grows the stack down to `at` when its limit and its gap to an accessible mapping
  // below allow, and the call fails with EFAULT when they do not (or `at` is not readable).
  // Reading harms nothing wherever `at` lies. The size is that of the kernel's signal set (any
  // other is refused before the copy, which `reaches` finds out).
  const int saved = errno;
  const long got = syscall(SYS_rt_sigprocmask, -1, at, nullptr, sizeof(std::uint64_t));
  const int error = got == 0 ? 0 : errno;
  errno = saved;
  return error == EINVAL ? Reach::yes : error == EFAULT ? Reach::no : Reach::unknown;
}

// Whether valgrind runs the process: it serves the thread's system calls itself, answering the
// probe without the kernel, and its memcheck reports each probe's address below the stack as an
// error. Told by the library it preloads into every process it runs.
bool under_valgrind() noexcept {
  return dl_iterate_phdr(
             [](dl_phdr_info* info, std::size_t, void*) noexcept -> int {
               const std::string_view path = info->dlpi_name != nullptr ? info->dlpi_name : "";
               return path.substr(path.rfind('/') + 1).starts_with("vgpreload_") ? 1 : 0;
             },
             nullptr) != 0;
}

// Whether the kernel lets this thread's stack reach `at`, growing its mapping down to it when it
// must; `unknown` when the kernel cannot be asked so (checked once per process: not under
// valgrind, and a readable address must be answered yes, an address of the kernel's no).
Reach reaches(std::uintptr_t at) noexcept {
  static const std::uint64_t readable = 0;
  static const bool usable =
      !under_valgrind() && ask_kernel(reinterpret_cast<std::uintptr_t>(&readable)) == Reach::yes &&
      ask_kernel(UINTPTR_MAX & -page_size()) == Reach::no;
  if (at == 0) return Reach::no;  // no address to ask about: none below the first page
  return usable ? ask_kernel(at) : Reach::unknown;
}

// Whether every page from the one holding `low` up to `high` is mapped, as from a frame at `low`
// up to the end of the stack it is on. Looked at downwards from `high`, so that the hole below
// that stack's mapping, when `low` lies on another, is met at once (mincore fails on a range
// with a page unmapped).
bool mapped_between(std::uintptr_t low, std::uintptr_t high) noexcept {
  constexpr std::uintptr_t kPages = 256;
  unsigned char resident[kPages];
  const std::uintptr_t page = page_size();
  low &= -page;
  while (high > low) {
    const std::uintptr_t at = high - std::min(high - low, kPages * page);
    const int saved = errno;
    const bool mapped = mincore(reinterpret_cast<void*>(at), high - at, resident) == 0;
    errno = saved;
    if (!mapped) return false;
    high = at;
  }
  return true;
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

// The bounds glibc gives this thread's stack; for the main thread glibc scans /proc/self/maps.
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

// The main thread's stack (the one holding the end the C library records for it) as one scan of
// /proc/self/maps finds it under the stack limit `limit`: the bounds glibc's pthread_getattr_np
// gives it (from the page above that end, down by the limit less what lies above that page, to
// a page, but not past the mapping below), narrowed to what it can use: the part already mapped
// and, below it, as far as the kernel lets it grow, which stops a gap short of an accessible
// mapping. nullopt when /proc/self/maps cannot be read.
std::optional<StackRead> scan_main_stack(rlim_t limit) noexcept {
  const auto end = reinterpret_cast<std::uintptr_t>(__libc_stack_end);
  const auto found = mapping_and_below(end);
  if (!found) return std::nullopt;
  const auto& [own, below] = *found;
  const std::uintptr_t page = page_size();
  StackRead seen;
  seen.top = (end & -page) + page;
  // Unsigned, as glibc computes it: an infinite limit, or one smaller than what lies above the
  // page, leaves the mapping below as the end.
  const std::uintptr_t size = std::min<std::uintptr_t>(
      (static_cast<std::uintptr_t>(limit) - (own.to - seen.top)) & -page, seen.top - below.to);
  const std::uintptr_t limit_end = seen.top - size;
  const std::uintptr_t grows_to =
      below.accessible ? std::max(limit_end, below.to + kGuardGap) : limit_end;
  seen.base = std::min(own.from, grows_to);
  seen.reach = below.to;
  seen.grows = true;
  seen.limit = limit;
  return seen;
}

void set_floor(StackRead& seen) noexcept {
  const std::uintptr_t size = seen.top > seen.base ? seen.top - seen.base : 0;
  seen.floor = seen.base + std::min<std::uintptr_t>(kStackReserve, size / 4);
}

// Scans /proc/self/maps for the main thread's stack again, from the frame at `here`, and keeps
// what it finds; false, the stack as it was, when no scan can be made.
bool rescan(std::uintptr_t here) noexcept {
  const std::optional<rlim_t> limit = stack_limit();
  std::optional<StackRead> seen = limit ? scan_main_stack(*limit) : std::nullopt;
  if (!seen) return false;
  set_floor(*seen);
  seen->mark = seen->scanned = here;
  seen->reached = stack.reached;
  seen->watch = stack.watch == Watch::scans ? Watch::scans : Watch::probes;
  stack = *seen;
  return true;
}

// With no scan (`Watch::guesses`): asks the kernel whether the stack reaches a step and
// `kStackReserve` below the frame at `here` and, when it does not, finds the lowest page it
// reaches above that (each answer that fits grows the stack there), which becomes its end.
void guess(std::uintptr_t here) noexcept {
  const std::uintptr_t page = page_size();
  const std::uintptr_t want = page_below(here, kReadStep + kStackReserve);
  std::uintptr_t low = want;
  std::uintptr_t high = std::min(stack.base, here & -page);  // both in the stack's mapping
  if (want >= high) return;
  switch (reaches(want)) {
    case Reach::yes:
      stack.base = stack.reached = want;
      stack.floor = 0;
      return;
    case Reach::unknown:
      stack.watch = Watch::scans;  // judged on the bounds as they are, as a failed scan is
      return;
    case Reach::no:
      break;
  }
  while (high - low > page) {
    const std::uintptr_t middle = low + ((high - low) / 2 & -page);
    (reaches(middle) == Reach::yes ? high : low) = middle;
  }
  stack.base = stack.reached = high;
  set_floor(stack);
}

// Goes on, from the frame at `here`, with no scan (`Watch::guesses`): the stack is known to reach
// the lowest address a probe reached and the page of the frame.
void guess_from(std::uintptr_t here) noexcept {
  if (stack.watch != Watch::guesses) {
    stack.watch = Watch::guesses;
    const std::uintptr_t own = here & -page_size();
    stack.base = stack.reached != 0 ? std::min(stack.reached, own) : own;
    stack.floor = 0;
    stack.reach = 0;  // the mapping below as scanned may have gone: frames are told apart by
                      // `mapped_between`
  }
  stack.mark = here;
  guess(here);
}

// Looks at the main thread's stack from the frame at `here`, so that a frame down to a step
// below it needs no look: makes sure the stack reaches `kStackReserve` below that step or, when
// nearer, its end as scanned, scanning /proc/self/maps first when `scan` (`fresh`: it was just
// scanned) and again when the kernel says the stack does not reach there (a mapping placed
// below it, a lower stack limit). With no scan possible, goes on with probes alone.
void look(std::uintptr_t here, bool scan, bool fresh = false) noexcept {
  if (stack.watch == Watch::scans) {
    rescan(here);  // when it fails, the frame is judged on the bounds as they are
    stack.mark = here;
    return;
  }
  if (scan || stack.watch == Watch::guesses) {
    fresh = rescan(here);
    if (!fresh) return guess_from(here);
  }
  stack.mark = here;
  for (;;) {
    const std::uintptr_t want = std::max(page_below(here, kReadStep + kStackReserve), stack.base);
    const Reach reach = reaches(want);
    if (reach == Reach::yes) {
      stack.reached = stack.reached == 0 ? want : std::min(stack.reached, want);
      return;
    }
    if (reach == Reach::unknown || fresh) {
      // The kernel cannot be asked, or refuses what a fresh scan says fits: scans from now on.
      stack.watch = Watch::scans;
      return;
    }
    fresh = rescan(here);
    if (!fresh) return guess_from(here);
  }
}

// Whether the frame at `here`, below the stack's floor, must be judged on a new look first: when
// the stack limit changed since the last scan (a program raises it before recursing deep), or
// that scan was made a step or more above the frame (a mapping below may have gone since), or
// none can be made.
bool look_before_refusing(std::uintptr_t here) noexcept {
  if (stack.watch == Watch::guesses || here < step_below(stack.scanned)) return true;
  const std::optional<rlim_t> limit = stack_limit();
  return limit && *limit != stack.limit;
}

// Whether this thread has the process's id: the main thread, or the only one of a child forked by
// another thread. (The system call, as gettid() needs glibc 2.30.)
bool has_process_id() noexcept { return syscall(SYS_gettid) == getpid(); }

// Whether the frame at `here` may be on the main thread's stack, which is then scanned for
// rather than read through glibc (which scans for it too): the thread has the process's id, and
// the frame lies below the end of that stack, within the stack limit.
bool maybe_main(std::uintptr_t here, rlim_t limit) noexcept {
  const auto end = reinterpret_cast<std::uintptr_t>(__libc_stack_end);
  if (here >= end || (limit != RLIM_INFINITY && end - here > limit)) return false;
  return has_process_id();
}

// Keeps `seen`, the bounds of this thread's stack first read from the frame at `here`.
void keep_first(StackRead seen, std::uintptr_t here) noexcept {
  set_floor(seen);
  seen.mark = seen.scanned = on_stack(seen, here) ? here : seen.top;
  stack = seen;
  if (stack.grows && on_stack(stack, here)) look(here, false, true);
}

// Reads the bounds of this thread's stack, the frame at `here`, for the first time; false when
// they cannot be read.
bool read_stack(std::uintptr_t here) noexcept {
  const std::optional<rlim_t> limit = stack_limit();
  std::optional<StackRead> main;
  if (limit && maybe_main(here, *limit)) {
    main = scan_main_stack(*limit);
    if (main && on_stack(*main, here)) {
      keep_first(*main, here);
      return true;
    }
  }
  // Another thread's stack (glibc reads it without a scan), or a frame not on the main thread's.
  const auto bounds = thread_bounds();
  if (!bounds) {
    // Neither glibc nor the module can scan (glibc fails only for want of one): the main
    // thread's stack as probes find it, when the thread has the process's id and every page from
    // the frame up to that stack's end is mapped (a coroutine's stack is mapped apart).
    const auto end = reinterpret_cast<std::uintptr_t>(__libc_stack_end);
    StackRead seen;
    seen.top = (end & -page_size()) + page_size();
    if (main || !limit || here >= end || !has_process_id() || !mapped_between(here, seen.top))
      return false;
    seen.base = seen.reached = here & -page_size();
    seen.grows = true;
    seen.mark = here;
    seen.limit = *limit;
    seen.watch = Watch::guesses;
    stack = seen;
    guess(here);
    return true;
  }
  StackRead seen;
  std::tie(seen.base, seen.top) = *bounds;
  seen.reach = seen.base;
  // The main thread is told by its stack, not its id: the only thread of a child forked from
  // another thread has the process's id, and the stack glibc made for that thread.
  if (on_stack(seen, reinterpret_cast<std::uintptr_t>(__libc_stack_end))) {
    if (!main && limit) main = scan_main_stack(*limit);
    if (!main) return false;
    seen = *main;
  }
  keep_first(seen, here);
  return true;
}

}  // namespace

bool room_below_floor(std::uintptr_t here) {
  // A frame on a stack of someone else's making (a coroutine's) is never refused.
  if (stack.base != 0 && (here < stack.reach || here >= stack.top)) return true;
  if (stack.base == 0) {
    if (!read_stack(here)) {
      // Tried again a step deeper, so that a descriptor freed meanwhile lets the read succeed.
      stack_floor = step_below(here);
      return true;
    }
  } else if (stack.grows) {
    // With no scan, a frame below the lowest address a probe reached is the main thread's only
    // when the pages from it up to there are mapped.
    if (stack.watch == Watch::guesses && here < stack.base && !mapped_between(here, stack.base))
      return true;
    if (here < stack.base || here < step_below(stack.mark)) look(here, here < stack.base);
    if (here < stack.floor && look_before_refusing(here)) look(here, true);
  }
  stack_floor = stack.grows ? std::max(stack.floor, step_below(stack.mark)) : stack.floor;
  if (!on_stack(stack, here) || here >= stack.floor) return true;
  raise(PyExc_RecursionError, "maximum recursion depth exceeded while calling a Python object");
  return false;
}

}  // namespace caller_code_internal
}  // namespace zelkmodel::python
