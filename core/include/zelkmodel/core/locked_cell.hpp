// locked_cell.hpp: the reference-counted, locked cell behind every one-word shared handle
// (`ArcEnv`, and the binding layer's `Shared<T>`).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "zelkmodel/core/rw_lock.hpp"

namespace zelkmodel::core {

/// Tag of the cell constructor that stores the result of a call in place.
struct FromCall {};

/// Where cells are allocated by default: the global heap.
struct HeapStorage {
  static void* allocate(std::size_t n) { return ::operator new(n); }
  static void deallocate(void* p, std::size_t n) noexcept { ::operator delete(p, n); }
};

/// A `T` behind a `Lock`, with the count of the handles that share it. A handle owns one
/// reference: it starts with the cell (`refs` is 1), `retain` adds one, `release` drops one
/// and deletes the cell with the last. The count is atomic: handles travel between threads.
/// `Storage` allocates the cells (`allocate(n)`, `deallocate(p, n)`).
template <class T, class Lock = RwLock, class Storage = HeapStorage>
struct LockedCell {
  template <class... Args>
  explicit LockedCell(Args&&... args) : value(std::forward<Args>(args)...) {}
  /// The value `make()` returns, made in place (a returned temporary is not moved).
  template <class Make>
  LockedCell(FromCall, Make&& make) : value(std::forward<Make>(make)()) {}

  static void* operator new(std::size_t n) { return Storage::allocate(n); }
  static void operator delete(void* p, std::size_t n) noexcept { Storage::deallocate(p, n); }

  /// Adds a reference.
  void retain() noexcept { refs.fetch_add(1, std::memory_order_relaxed); }
  /// Drops the reference of `cell` (nothing for nullptr); deletes the cell with the last one.
  static void release(LockedCell* cell) noexcept {
    if (cell == nullptr) return;
    // The last handle needs no atomic step: no other handle is left to add one. A temporary
    // dropped by the million (an operator's result) then costs no locked instruction here.
    if (cell->unique() || cell->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete cell;
  }
  /// Whether one handle alone refers to it.
  [[nodiscard]] bool unique() const noexcept { return refs.load(std::memory_order_acquire) == 1; }

  // 32 bits, so the count and the lock share one word: more handles than that would take
  // more memory than a machine has.
  std::atomic<std::uint32_t> refs{1};
  Lock lock;
  T value;
};

}  // namespace zelkmodel::core
