// rw_lock.hpp: the reader-writer lock of shared objects, which refuses a conflicting take.
#pragma once

#include <atomic>
#include <cstdint>

namespace zelkmodel::core {

/// Throws for a take that `try_lock` (`exclusive`) or `try_lock_shared` refused: the
/// internal fault `fault`, or `error::LockRefused` while a cancellation check runs on any
/// thread, since the code the check runs (a signal handler) may take a lock that the
/// operation asking it holds (cancel.hpp).
[[noreturn]] void refuse_take(bool exclusive, const char* fault);

/// The one lock policy of the library: any number of shared takes, or one exclusive take;
/// a take that conflicts is refused at once, never waited for. Every caller holds the Python
/// interpreter lock and nothing releases it while a take is held, so a conflicting take can
/// only come from the thread that holds the lock already, and waiting would wait on itself
/// forever. A thread holding a shared take may take it shared again (nested reads, which
/// std::shared_mutex may block). Threads that run without the interpreter lock must take
/// turns by other means: a refusal never waits for another thread either.
///
/// `Count` holds the state: `std::atomic<std::int32_t>` (`RwLock`), or, for state that only
/// holders of the interpreter lock touch, a plain count with the same members (`load`,
/// `store`, `fetch_sub`, `compare_exchange_weak`, `compare_exchange_strong`).
/// The environment's lock reports a refusal through `refuse_take` (`lock`, `lock_shared`);
/// other users take `try_lock`/`try_lock_shared` and report it their own way.
template <class Count>
class BasicRwLock {
 public:
  /// Takes it shared; false, changing nothing, while it is held exclusively.
  [[nodiscard]] bool try_lock_shared() noexcept {
    std::int32_t s = state_.load(std::memory_order_relaxed);
    do {
      if (s < 0) return false;
    } while (!state_.compare_exchange_weak(s, s + 1, std::memory_order_acquire,
                                           std::memory_order_relaxed));
    return true;
  }
  /// Releases one shared take.
  void unlock_shared() noexcept { state_.fetch_sub(1, std::memory_order_release); }

  /// Takes it exclusively; false, changing nothing, while it is held at all.
  [[nodiscard]] bool try_lock() noexcept {
    std::int32_t expected = 0;
    return state_.compare_exchange_strong(expected, kExclusive, std::memory_order_acquire,
                                          std::memory_order_relaxed);
  }
  /// Releases the exclusive take.
  void unlock() noexcept { state_.store(0, std::memory_order_release); }

  /// `try_lock_shared`, a refusal being the internal fault "lock is held exclusively: a read
  /// would wait forever" (see `refuse_take`).
  void lock_shared() {
    if (!try_lock_shared()) {
      refuse_take(false, "lock is held exclusively: a read would wait forever");
    }
  }
  /// `try_lock`, a refusal being the internal fault "lock is already held: a write would
  /// wait forever" (see `refuse_take`).
  void lock() {
    if (!try_lock()) refuse_take(true, "lock is already held: a write would wait forever");
  }

  /// Whether an exclusive take holds it.
  [[nodiscard]] bool held_exclusively() const noexcept {
    return state_.load(std::memory_order_relaxed) < 0;
  }
  /// Whether no take holds it.
  [[nodiscard]] bool free() const noexcept { return state_.load(std::memory_order_relaxed) == 0; }

 private:
  static constexpr std::int32_t kExclusive = -1;
  Count state_{0};  // > 0: shared takes; kExclusive: one exclusive take
};

/// The lock of state that threads share: environments and the contents behind Python
/// objects. One word.
using RwLock = BasicRwLock<std::atomic<std::int32_t>>;

}  // namespace zelkmodel::core
