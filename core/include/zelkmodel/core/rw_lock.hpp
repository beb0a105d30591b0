// rw_lock.hpp: the reader-writer lock of shared objects, which refuses a conflicting take.
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>

namespace zelkmodel::core {

/// Throws for a take that `try_lock` (`exclusive`) or `try_lock_shared` refused: the
/// internal fault `fault`, or `error::LockRefused` while a cancellation check runs on any
/// thread, since the code the check runs (a signal handler) may take a lock that the
/// operation asking it holds (cancel.hpp).
[[noreturn]] void refuse_take(bool exclusive, const char* fault);

/// What a lock's state is shared between, which decides how its count is kept.
enum class LockSharing : unsigned char {
  /// Threads that may run at once (environments, shared contents): an atomic count.
  Threads,
  /// Only holders of the Python interpreter lock, which orders every access (the hold of a
  /// Python object): a plain count, as an atomic one would cost every call for nothing.
  InterpreterLock,
};

/// The internal-fault texts of a refused `lock_shared` and `lock`, which name what is
/// locked.
struct LockRefusals {
  const char* shared;
  const char* exclusive;
};

/// The refusal texts of the environment's lock.
inline constexpr LockRefusals kLockRefusals{"lock is held exclusively: a read would wait forever",
                                            "lock is already held: a write would wait forever"};

/// The one lock policy of the library: any number of shared takes, or one exclusive take;
/// a take that conflicts is refused at once, never waited for. Every caller holds the Python
/// interpreter lock and nothing releases it while a take is held, so a conflicting take can
/// only come from the thread that holds the lock already, and waiting would wait on itself
/// forever. A thread holding a shared take may take it shared again (nested reads, which
/// std::shared_mutex may block). Threads that run without the interpreter lock must take
/// turns by other means: a refusal never waits for another thread either.
///
/// `Sharing` decides how the count is kept. `lock` and `lock_shared` report a refusal through
/// `refuse_take`, with the internal-fault texts of `Refusals`; other users take
/// `try_lock`/`try_lock_shared` and report it their own way.
template <LockSharing Sharing = LockSharing::Threads, const LockRefusals& Refusals = kLockRefusals>
class BasicRwLock {
 public:
  /// Takes it shared; false, changing nothing, while it is held exclusively.
  [[nodiscard]] bool try_lock_shared() noexcept {
    if constexpr (Sharing == LockSharing::InterpreterLock) {
      if (state_ < 0) return false;
      ++state_;
      return true;
    } else {
      std::int32_t s = state_.load(std::memory_order_relaxed);
      do {
        if (s < 0) return false;
      } while (!state_.compare_exchange_weak(s, s + 1, std::memory_order_acquire,
                                             std::memory_order_relaxed));
      return true;
    }
  }
  /// Releases one shared take.
  void unlock_shared() noexcept {
    if constexpr (Sharing == LockSharing::InterpreterLock) {
      --state_;
    } else {
      state_.fetch_sub(1, std::memory_order_release);
    }
  }

  /// Takes it exclusively; false, changing nothing, while it is held at all.
  [[nodiscard]] bool try_lock() noexcept {
    if constexpr (Sharing == LockSharing::InterpreterLock) {
      if (state_ != 0) return false;
      state_ = kExclusive;
      return true;
    } else {
      std::int32_t expected = 0;
      return state_.compare_exchange_strong(expected, kExclusive, std::memory_order_acquire,
                                            std::memory_order_relaxed);
    }
  }
  /// Releases the exclusive take.
  void unlock() noexcept {
    if constexpr (Sharing == LockSharing::InterpreterLock) {
      state_ = 0;
    } else {
      state_.store(0, std::memory_order_release);
    }
  }

  /// `try_lock_shared`, a refusal being the internal fault `Refusals.shared` (see
  /// `refuse_take`).
  void lock_shared() {
    if (!try_lock_shared()) refuse_take(false, Refusals.shared);
  }
  /// `try_lock`, a refusal being the internal fault `Refusals.exclusive` (see `refuse_take`).
  void lock() {
    if (!try_lock()) refuse_take(true, Refusals.exclusive);
  }

  /// Whether an exclusive take holds it.
  [[nodiscard]] bool held_exclusively() const noexcept { return count() < 0; }
  /// Whether no take holds it.
  [[nodiscard]] bool free() const noexcept { return count() == 0; }

 private:
  static constexpr std::int32_t kExclusive = -1;
  [[nodiscard]] std::int32_t count() const noexcept {
    if constexpr (Sharing == LockSharing::InterpreterLock) {
      return state_;
    } else {
      return state_.load(std::memory_order_relaxed);
    }
  }
  // > 0: shared takes; kExclusive: one exclusive take.
  std::conditional_t<Sharing == LockSharing::Threads, std::atomic<std::int32_t>, std::int32_t>
      state_{0};
};

/// The lock of state that threads share: environments and the contents behind Python
/// objects. One word.
using RwLock = BasicRwLock<>;

}  // namespace zelkmodel::core
