// shared.hpp: the reference-counted, locked cell behind the content of Python objects.
#pragma once

#include <Python.h>
#include <sanitizer/asan_interface.h>

#include <array>
#include <cstddef>
#include <new>
#include <utility>

#include "zelkmodel/core/locked_cell.hpp"
#include "zelkmodel/core/rw_lock.hpp"

namespace zelkmodel::python {

/// The refusal texts of a shared content's lock.
inline constexpr core::LockRefusals kContentRefusals{
    "content is held exclusively: a read would wait forever",
    "content is already held: a change would wait forever"};

/// The lock of a shared content: the library's lock policy (a conflicting take is refused at
/// once, a second read by the same thread, `e + e`, granted), a refusal being an internal
/// fault that names the content (or, see `core::refuse_take`, a RuntimeError).
using ContentLock = core::BasicRwLock<core::LockSharing::Threads, kContentRefusals>;

/// Where the cells of one content type live: blocks of the interpreter's small-object
/// allocator, the last released ones kept for reuse. Operators make and drop contents by the
/// million, and a kept block skips the allocator. Only code holding the interpreter lock makes
/// and drops contents, so the list needs no lock of its own.
/// NOTE: under the address sanitizer a kept block is poisoned until it is reused, so a use of
/// a released cell is reported; the interpreter's allocator hides the other blocks from the
/// sanitizer unless PYTHONMALLOC=malloc (scripts/sanitize sets it).
template <class T>
struct ContentStorage {
  // Every cell of one content type has the same size `n`.
  static void* allocate(std::size_t n) {
    if (count > 0) {
      void* p = kept[--count];
      ASAN_UNPOISON_MEMORY_REGION(p, n);
      return p;
    }
    void* p = PyObject_Malloc(n);
    if (p == nullptr) throw std::bad_alloc();
    return p;
  }
  static void deallocate(void* p, std::size_t n) noexcept {
    if (count < kept.size()) {
      ASAN_POISON_MEMORY_REGION(p, n);
      kept[count++] = p;
    } else {
      PyObject_Free(p);
    }
  }

 private:
  static inline std::array<void*, 256> kept{};
  static inline std::size_t count = 0;
};

/// A one-word handle to a reference-counted `T` behind a `ContentLock`. Copies share the
/// value; `read` and `write` give scoped access. The raw cell pointer can travel through a
/// capsule (`release` / `adopt`).
template <class T>
class Shared {
  using Cell = core::LockedCell<T, ContentLock, ContentStorage<T>>;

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
  /// A new value, the one `make()` returns, made in place in its cell.
  template <class Make>
  [[nodiscard]] static Shared make_with(Make&& make) {
    return Shared(new Cell(core::FromCall{}, std::forward<Make>(make)));
  }

  Shared(const Shared& other) noexcept : c_(other.c_) { retain(); }
  Shared(Shared&& other) noexcept : c_(std::exchange(other.c_, nullptr)) {}
  Shared& operator=(Shared other) noexcept {
    std::swap(c_, other.c_);
    return *this;
  }
  ~Shared() { Cell::release(c_); }

  [[nodiscard]] Read read() const { return Read(c_); }
  [[nodiscard]] Write write() const { return Write(c_); }

  /// Identifies the cell: two handles share one value exactly when these are equal.
  [[nodiscard]] const void* cell() const noexcept { return c_; }
  /// Whether this handle is the only one.
  [[nodiscard]] bool unique() const noexcept { return c_->unique(); }
  /// The value without its lock, for the holder of the only handle (`unique`) that no other
  /// thread can reach: nothing else can take the lock, so a take would change nothing.
  [[nodiscard]] T& sole() const noexcept { return c_->value; }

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
  void retain() const noexcept { c_->retain(); }
  Cell* c_;
};

}  // namespace zelkmodel::python
