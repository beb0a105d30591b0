#include "zelkmodel/core/env_growth_watch.hpp"

#include <pthread.h>

#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include "zelkmodel/core/internal/env_growth_notes.hpp"

namespace zelkmodel::core {
namespace internal {

constinit std::atomic<std::uint32_t> env_growth_watches{0};

}  // namespace internal

namespace {

// The notes of the living watches. A position counts the notes since the process began; a
// lost note still takes one, so that every watch behind it finds `base` past its own place.
struct Log {
  std::mutex mutex;
  std::vector<std::uint64_t> ids;     // the notes from position `base` on
  std::uint64_t base = 0;             // the position of `ids[0]`
  std::atomic<std::uint64_t> end{0};  // base + ids.size(), read without the mutex
};
constinit Log log;

// The living watches of this thread, kept under `log.mutex` with the count of the process: a
// child of fork has only the forking thread, whose watches are the only ones that can end.
constinit thread_local std::uint32_t own_watches = 0;

// No watch reads the notes any more. Called with `log.mutex` held.
void free_log() noexcept {
  log.base += log.ids.size();
  std::vector<std::uint64_t>().swap(log.ids);
}

// Fork handlers: the mutex is held across fork, so that the child never inherits it taken by
// a thread it lacks.
void lock_for_fork() noexcept { log.mutex.lock(); }
void unlock_in_parent() noexcept { log.mutex.unlock(); }
void keep_own_watches_in_child() noexcept {
  internal::env_growth_watches.store(own_watches, std::memory_order_relaxed);
  if (own_watches == 0) free_log();
  log.mutex.unlock();
}

// Registered as the library loads, before any of its code can run on another thread: a lazy
// registration at the first watch left a child forked during it waiting for good on the guard
// of its static. pthread_atfork fails only with ENOMEM; then no watch starts, and none retries
// the registration, which would bring that window back. No static initialiser starts a watch,
// so none runs before this one.
const bool forks_handled =
    pthread_atfork(lock_for_fork, unlock_in_parent, keep_own_watches_in_child) == 0;

}  // namespace

namespace internal {

void log_env_growth(std::uint64_t id) noexcept {
  const std::lock_guard lock(log.mutex);
  if (env_growth_watches.load(std::memory_order_relaxed) == 0) return;  // the last just ended
  try {
    log.ids.push_back(id);
  } catch (const std::bad_alloc&) {
    log.base += log.ids.size() + 1;
    log.ids.clear();
  }
  log.end.store(log.base + log.ids.size(), std::memory_order_release);
}

}  // namespace internal

EnvGrowthWatch::EnvGrowthWatch() {
  if (!forks_handled) throw std::bad_alloc();
  const std::lock_guard lock(log.mutex);
  ++own_watches;
  internal::env_growth_watches.fetch_add(1, std::memory_order_relaxed);
  next_ = log.base + log.ids.size();
}

EnvGrowthWatch::~EnvGrowthWatch() {
  const std::lock_guard lock(log.mutex);
  assert(own_watches != 0 && "a watch ends on the thread that started it");
  --own_watches;
  if (internal::env_growth_watches.fetch_sub(1, std::memory_order_relaxed) != 1) return;
  free_log();  // the last watch
}

bool EnvGrowthWatch::pending() const noexcept {
  return log.end.load(std::memory_order_acquire) != next_;
}

bool EnvGrowthWatch::take(std::vector<std::uint64_t>& ids) {
  const std::lock_guard lock(log.mutex);
  const std::uint64_t end = log.base + log.ids.size();
  if (next_ < log.base) {
    next_ = end;
    return false;
  }
  ids.insert(ids.end(), log.ids.begin() + static_cast<std::ptrdiff_t>(next_ - log.base),
             log.ids.end());
  next_ = end;
  return true;
}

}  // namespace zelkmodel::core
