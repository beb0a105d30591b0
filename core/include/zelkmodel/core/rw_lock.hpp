// rw_lock.hpp: the reader-writer lock of shared core objects.
#pragma once

#include <atomic>
#include <cstdint>

namespace zelkmodel::core {

/// A reader-writer lock that lets a thread holding it for reading take it for reading
/// again (std::shared_mutex may block such a nested read behind a waiting writer). Readers
/// never wait for writers, so nested reads cannot deadlock; a writer waits until no reader
/// holds it.
/// WARNING: taking the write lock while the same thread holds a read lock never returns.
/// Two words; satisfies the standard Lockable and SharedLockable requirements.
class RwLock {
 public:
  void lock_shared() noexcept {
    std::int32_t s = state_.load(std::memory_order_relaxed);
    for (;;) {
      if (s >= 0) {
        if (state_.compare_exchange_weak(s, s + 1, std::memory_order_acquire)) return;
      } else {
        state_.wait(s, std::memory_order_relaxed);
        s = state_.load(std::memory_order_relaxed);
      }
    }
  }
  void unlock_shared() noexcept {
    if (state_.fetch_sub(1, std::memory_order_release) == 1) state_.notify_all();
  }
  void lock() noexcept {
    for (;;) {
      std::int32_t expected = 0;
      if (state_.compare_exchange_weak(expected, kWriter, std::memory_order_acquire)) return;
      if (expected != 0) state_.wait(expected, std::memory_order_relaxed);
    }
  }
  void unlock() noexcept {
    state_.store(0, std::memory_order_release);
    state_.notify_all();
  }

 private:
  static constexpr std::int32_t kWriter = -1;
  std::atomic<std::int32_t> state_{0};  // > 0: readers; kWriter: one writer
};

}  // namespace zelkmodel::core
