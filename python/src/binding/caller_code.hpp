// caller_code.hpp: how the module calls code of the caller's.
//
// Such code may do anything the module cannot see: recurse into the module until the thread's
// stack runs out, switch to another call stack of the same thread (greenlets run several on
// one thread and switch inside the caller's code, so calls on one thread need not leave in the
// order they began), or end the thread at exit. The module's calls of a special method, a
// callback, an iterator's next item or a length hint go through `by_caller`, which keeps the
// recursion from overrunning the stack and records a failure as the caller's. Other code of
// the caller's runs unbracketed: an attribute lookup that reaches `__getattr__`, another
// operand's `__eq__`, a hash, a warning's or an unraisable error's hook, a signal handler, a
// finaliser as a reference is released. Switching there is as safe: what the running call
// keeps and records is filed under its call stack's identity (call_state.hpp), which no other
// live stack on the thread has, framed or not, so no other call finds it (but where greenlet
// cannot name a frameless stack: `running_call_stack`'s NOTE).
//
//   const PyRef result = PyRef::steal(by_caller([&] { return PyObject_CallOneArg(f, view); }));
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "binding/call_state.hpp"
#include "binding/exceptions.hpp"
#include "binding/fault_guard.hpp"
#include "binding/kept_exception.hpp"

namespace zelkmodel::python {

/// Runs `call`, a call into the caller's code returning an object (nullptr when it failed) or a
/// C integer (-1 when it failed), and returns its result:
/// - the call is refused with RecursionError, as the interpreter refuses a call nested too
///   deep, while the thread's stack still has room to raise it and unwind (`room_for_call`);
/// - the running call stack's state (call_state.hpp: what its entry point kept and recorded)
///   waits in this frame while the call runs and is put back as it returns, so that an entry
///   point the call reaches with no Python frame between (a callable written in C), which
///   shares the stack's identity, does not take it for its own. Another stack's state is left
///   where it is: the call touches only what is filed under the running stack's identity;
/// - a failure, the refusal included, is recorded as the caller's (`raised_by_caller`), since
///   the interpreter would have raised that refusal from inside the call.
/// Not `noexcept`: the thread's forced unwind at exit passes through (fault_guard.hpp).
template <class Call>
auto by_caller(Call&& call) -> decltype(call());

/// The items of the caller's iterator, each drawn through `by_caller`, but with the stack's room
/// (`room_for_call`) checked once, before the first: every item is drawn at one depth.
///
///   CallerItems items(it.get());
///   while (const PyRef item = PyRef::steal(items.next())) { ... }
///   if (PyErr_Occurred()) ...  // the iterator raised, or its call was refused
class CallerItems {
 public:
  /// Walks `it` (borrowed; an iterator, outliving the walk; nullptr for a walk that draws
  /// nothing, `next` returning nullptr with whatever error is pending).
  explicit CallerItems(PyObject* it) noexcept : it_(it) {}
  /// The next item, a new reference; nullptr at the end, or with the error set.
  [[nodiscard]] PyObject* next();

 private:
  PyObject* it_;
  bool room_checked_ = false;
};

/// Whether the thread's stack has room for another call into the caller's code: at least
/// `kStackReserve` of it (a quarter of a smaller stack) is left between this frame and the lowest
/// address the stack can use. For a thread's stack that is its end as made; for the main thread's
/// (the stack holding the end the C library records for it) the part in use and, below it, as far
/// as the kernel lets it grow: to the stack limit, but short of the mapping below by the kernel's
/// gap (1 MiB) when that mapping is readable, writable or executable, and up to it otherwise. A
/// frame outside the thread's own stack as last read (the main thread's reaching down to the
/// mapping below it), on a stack of another library's making (a coroutine's), is never refused, and
/// answered with no system call but where no scan can be made (below); nor is a frame on a stack
/// whose bounds could not be read, the read tried again a step deeper. False with RecursionError
/// set.
///
/// O(1) above a per-thread bound: one comparison. Below it, the bounds are read at the thread's
/// first call: a thread's stack through glibc, once (glibc reads it with no look at /proc); the
/// main thread's from one scan of /proc/self/maps of the module's own (the bounds glibc's
/// pthread_getattr_np would give it, narrowed as above) when the thread has the process's id and
/// the frame lies below that stack's end within the stack limit, and otherwise through glibc first
/// (which scans too). Then, at that read and each time a frame on the main thread's stack first
/// passes a step (64 KiB) below the frame of the last look, one system call asks the kernel whether
/// the stack reaches `kStackReserve` below that step, or its end as scanned when nearer: it reads
/// at that address, which the kernel serves as it would the thread's own access there, growing the
/// stack down to it (that part then holds no mapping made later) or refusing as it would refuse the
/// stack (but an address inside another readable mapping is answered yes: NOTE). A step costs one
/// system call, whatever the number of mappings. The scan is made again
/// only when the kernel refuses (a mapping placed below the stack, a lower stack limit), when a
/// frame passes below the stack's end as scanned, and before refusing when the stack limit changed
/// since the last scan (a program raises it before recursing deep) or that scan was made a step or
/// more above the frame (a mapping below may have gone since). Otherwise:
/// - when the kernel refuses what a fresh scan says fits (a stack guard gap wider than 1 MiB, an
///   address space limit) or cannot be asked so (under valgrind, which serves system calls
///   itself, it is not asked at all), the stack is scanned at each step
///   instead, for the rest of the thread, and judged on the scan, or on the bounds last read when a
///   scan fails;
/// - when no scan can be made (no free file descriptor, no /proc), until one can (it is tried again
///   at each step), the kernel's answers alone judge it: the stack's end is the lowest page the
///   kernel lets it reach once it refused an address below. A frame below the lowest address the
///   kernel let it reach is taken for the main thread's stack only when every page from the frame
///   up to there is mapped (one system call per 256 pages); so is a frame at the first call, up to
///   that stack's end, on a thread with the process's id.
///
/// NOTE: not covered, and so free to end in SIGSEGV rather than RecursionError: the main thread's
/// stack losing a part it had already been grown into (unmapped, or mapped over with MAP_FIXED); a
/// readable mapping placed with MAP_FIXED less than a step and `kStackReserve` below the part the
/// stack has grown into, where the next probe lands inside it; on a thread scanned at each step
/// (above), room lost after a scan (a mapping placed below the stack, a lower stack limit), seen
/// at the next scan only, a step below the frame of the last, so that a change leaving the stack
/// ending above that step, or too near it to raise the refusal, is not seen in time, and with no
/// scan possible, any; room the kernel denies that no scan shows (an address space limit, strict
/// overcommit), and recursion towards an accessible mapping below the main thread's stack on a
/// kernel whose stack guard gap is wider than 1 MiB (set so, or with pages larger than 4 KiB).
[[nodiscard]] inline bool room_for_call();

/// The stack kept free below the deepest call into the caller's code: room for the refusal,
/// for the module's work as it unwinds, and for one more level of recursion through the
/// caller's code and the module, which takes a few KiB (several times that under the address
/// sanitizer): a wide margin.
inline constexpr std::size_t kStackReserve = std::size_t{256} << 10;

// ---- end of public interfaces --------------------------------------------------------------

namespace caller_code_internal {

/// The lowest frame address at which a call into the caller's code needs no closer look
/// (`room_for_call`): above every frame until the thread's stack is read; then its lowest frame
/// not refused or, on the main thread's stack when higher, a step below the frame of the last
/// look; a step below the frame of a first read that failed.
inline thread_local std::uintptr_t stack_floor = UINTPTR_MAX;

/// `room_for_call` of the frame at `here`, below `stack_floor`: true at once for a frame
/// outside the thread's stack as last read; otherwise reads the bounds when they are unknown,
/// looks at the main thread's stack again when it may have changed (the kernel asked, or
/// /proc/self/maps scanned), and refuses when `here` is on the thread's stack with less than
/// `kStackReserve` (a quarter of a smaller stack) below it.
[[nodiscard]] bool room_below_floor(std::uintptr_t here);

/// `call()`. A forced unwind that begins inside it meets the module first here, where a build
/// with the address sanitizer tells it so (`forced_unwind_seen`) before any frame of the
/// module runs a clean-up.
template <class Call>
auto run(Call& call) -> decltype(call()) {
#if defined(__SANITIZE_ADDRESS__)
  try {
    return call();
  } catch (const abi::__forced_unwind&) {
    forced_unwind_seen();
    throw;
  }
#else
  return call();
#endif
}

/// The slow way of `by_caller`, when a kept exception or a record exists on some thread: the
/// running call stack's state is taken out of the thread's slots for the call and put back
/// after it.
template <class Call>
[[gnu::noinline]] auto set_aside_for(Call& call) -> decltype(call()) {
  const void* const own = detail::running_call_stack();
  detail::CallState aside = detail::take_state(own);
  auto result = run(call);
  detail::release_state(detail::exchange_state(own, std::move(aside)));
  return result;
}

}  // namespace caller_code_internal

inline bool room_for_call() {
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  return here >= caller_code_internal::stack_floor || caller_code_internal::room_below_floor(here);
}

namespace caller_code_internal {

/// `by_caller`, the stack's room checked only when `check_room`. Inlined: it is the whole cost
/// the module adds to each item of a caller's iterator.
template <class Call>
[[gnu::always_inline]] inline auto call_caller(Call& call, bool check_room) -> decltype(call()) {
  using R = decltype(call());
  R result;
  if (check_room && !room_for_call()) [[unlikely]] {
    result = failure_value<R>();
  } else if (detail::any_kept() || detail::any_recorded()) [[unlikely]] {
    result = set_aside_for(call);
  } else {
    // Nothing is in the slots: an entry point the call reaches settles whatever it files under
    // this stack's identity before it returns.
    result = run(call);
  }
  if constexpr (std::is_pointer_v<R>) {
    if (result == nullptr) [[unlikely]]
      raised_by_caller();
  } else {
    if (result == static_cast<R>(-1)) [[unlikely]]
      raised_by_caller();
  }
  return result;
}

}  // namespace caller_code_internal

template <class Call>
auto by_caller(Call&& call) -> decltype(call()) {
  return caller_code_internal::call_caller(call, true);
}

inline PyObject* CallerItems::next() {
  const auto draw = [this] { return PyIter_Next(it_); };
  if (room_checked_) [[likely]]
    return caller_code_internal::call_caller(draw, false);
  if (it_ == nullptr) return nullptr;
  room_checked_ = true;
  return caller_code_internal::call_caller(draw, true);
}

}  // namespace zelkmodel::python
