// shared.hpp: the reference-counted, locked cell behind the content of Python objects.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "zelkmodel/error/internal_fault.hpp"

namespace zelkmodel::python {

/// The reader-writer lock of a shared content. Calls arrive holding the interpreter lock and
/// nothing releases it, so a conflicting request can only come from the thread that holds the
/// lock already: it is refused as an internal fault instead of waiting on itself forever. A
/// second read by the same thread (`e + e`) is granted.
class ContentLock {
 public:
  void lock_shared() {
    std::int32_t s = state_.load(std::memory_order_relaxed);
    do {
      if (s < 0) error::internal_fault("content is held exclusively: a read would wait forever");
    } while (!state_.compare_exchange_weak(s, s + 1, std::memory_order_acquire));
  }
  void unlock_shared() noexcept { state_.fetch_sub(1, std::memory_order_release); }
  void lock() {
    std::int32_t expected = 0;
    if (!state_.compare_exchange_strong(expected, kWriter, std::memory_order_acquire)) {
      error::internal_fault("content is already held: a change would wait forever");
    }
  }
  void unlock() noexcept { state_.store(0, std::memory_order_release); }

 private:
  static constexpr std::int32_t kWriter = -1;
  std::atomic<std::int32_t> state_{0};
};

/// A one-word handle to a reference-counted `T` behind a `ContentLock`. Copies share the
/// value; `read` and `write` give scoped access. The raw cell pointer can travel through a
/// capsule (`release` / `adopt`).
template <class T>
class Shared {
  struct Cell {
    template <class... Args>
    explicit Cell(Args&&... args) : value(std::forward<Args>(args)...) {}
    std::atomic<std::uint64_t> refs{1};
    ContentLock lock;
    T value;
  };

 public:
  class Read {
   public:
    explicit Read(Cell* c) : c_(c) { c_->lock.lock_shared(); }
    Read(const Read&) = delete;
    Read& operator=(const Read&) = delete;
    ~Read() { c_->lock.unlock_shared(); }
    const T& operator*() const noexcept { return c_->value; }
    const T* operator->() const noexcept { return &c_->value; }

   private:
    Cell* c_;
  };
  class Write {
   public:
    explicit Write(Cell* c) : c_(c) { c_->lock.lock(); }
    Write(const Write&) = delete;
    Write& operator=(const Write&) = delete;
    ~Write() { c_->lock.unlock(); }
    T& operator*() const noexcept { return c_->value; }
    T* operator->() const noexcept { return &c_->value; }

   private:
    Cell* c_;
  };

  template <class... Args>
  [[nodiscard]] static Shared make(Args&&... args) {
    return Shared(new Cell(std::forward<Args>(args)...));
  }

  Shared(const Shared& other) noexcept : c_(other.c_) { retain(); }
  Shared(Shared&& other) noexcept : c_(std::exchange(other.c_, nullptr)) {}
  Shared& operator=(Shared other) noexcept {
    std::swap(c_, other.c_);
    return *this;
  }
  ~Shared() {
    if (c_ != nullptr && c_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete c_;
  }

  [[nodiscard]] Read read() const { return Read(c_); }
  [[nodiscard]] Write write() const { return Write(c_); }

  /// Identifies the cell: two handles share one value exactly when these are equal.
  [[nodiscard]] const void* cell() const noexcept { return c_; }
  /// Whether this handle is the only one.
  [[nodiscard]] bool unique() const noexcept {
    return c_->refs.load(std::memory_order_acquire) == 1;
  }

  /// A new reference as a raw pointer, for a capsule; give it back with `adopt`.
  [[nodiscard]] void* share_raw() const noexcept {
    retain();
    return c_;
  }
  /// Takes over a reference made by `share_raw`.
  [[nodiscard]] static Shared adopt(void* raw) noexcept { return Shared(static_cast<Cell*>(raw)); }
  /// A new handle on the cell of `raw` (a pointer from `share_raw`), leaving its reference.
  [[nodiscard]] static Shared borrow(void* raw) noexcept {
    Shared s(static_cast<Cell*>(raw));
    s.retain();
    return s;
  }

 private:
  explicit Shared(Cell* c) noexcept : c_(c) {}
  void retain() const noexcept { c_->refs.fetch_add(1, std::memory_order_relaxed); }
  Cell* c_;
};

}  // namespace zelkmodel::python
