// one_or_many.hpp: the storage of the term stores, one entry inline or every entry and a
// buffer in one heap block, so that a store of one term costs no allocation.
#pragma once

#include <cassert>
#include <cstddef>
#include <limits>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "zelkmodel/core/variable.hpp"

namespace zelkmodel::core::internal {

/// Whether an entry of id `id` inserted at `position` of the id-sorted `items` keeps the ids
/// strictly ascending: the precondition of the raw builders, asserted in debug builds.
template <class T>
[[nodiscard]] bool keeps_order(std::span<const T> items, std::size_t position, VarId id) {
  return position <= items.size() && (position == 0 || items[position - 1].idx < id) &&
         (position == items.size() || id < items[position].idx);
}

/// A list of `T` and a buffer of `P`, held in one of three states: empty, one `T` inline
/// (no buffer), or a heap block with both vectors. `T` is a standard-layout struct whose
/// first member is a `VarId`; the state is read from that member, so an entry whose id is
/// `kMark` never stays inline. Copies copy the contents.
template <class T, class P>
class OneOrMany {
 public:
  struct Block final {
    std::vector<T> items;
    std::vector<P> pending;
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;
  };

  OneOrMany() noexcept : many_{kMark, nullptr} {}
  OneOrMany(const OneOrMany& other) : many_{kMark, nullptr} {
    if (other.is_one()) {
      std::construct_at(&one_, other.one_);
    } else if (other.many_.block != nullptr) {
      many_.block = new Block(*other.many_.block);
    }
  }
  OneOrMany(OneOrMany&& other) noexcept : many_{kMark, nullptr} { take(std::move(other)); }
  OneOrMany& operator=(const OneOrMany& other) {
    if (this != &other) *this = OneOrMany(other);
    return *this;
  }
  OneOrMany& operator=(OneOrMany&& other) noexcept {
    if (this != &other) {
      release();
      take(std::move(other));
    }
    return *this;
  }
  ~OneOrMany() { release(); }

  /// Whether the one entry is inline.
  [[nodiscard]] bool is_one() const noexcept { return many_.mark != kMark; }
  /// The heap block; nullptr when empty or inline.
  [[nodiscard]] Block* block() const noexcept { return is_one() ? nullptr : many_.block; }
  /// The inline entry. Precondition: `is_one()`.
  [[nodiscard]] T& one() noexcept {
    assert(is_one());
    return one_;
  }
  /// Whether no entry is held (ignoring the buffer, whose entries imply stored ones).
  [[nodiscard]] bool empty() const noexcept {
    return !is_one() && (many_.block == nullptr || many_.block->items.empty());
  }
  /// Whether buffered entries wait.
  [[nodiscard]] bool has_pending() const noexcept {
    const Block* b = block();
    return b != nullptr && !b->pending.empty();
  }
  /// The entries as they stand (without the buffer).
  [[nodiscard]] std::span<T> items() noexcept {
    if (is_one()) return {&one_, 1};
    if (many_.block == nullptr) return {};
    return many_.block->items;
  }
  /// The entries, after `fold()` has emptied the buffer into them when it holds any.
  template <class Fold>
  [[nodiscard]] std::span<T> folded(Fold&& fold) {
    if (has_pending()) fold();
    return items();
  }
  /// As `folded`, the entries in the heap block (made on first need).
  template <class Fold>
  [[nodiscard]] std::vector<T>& folded_heap(Fold&& fold) {
    if (has_pending()) fold();
    return heap().items;
  }
  /// Makes `t` the one inline entry, or the one entry of a block when its id is `kMark`.
  /// Precondition: nothing is held and there is no block.
  void set_one(T t) {
    assert(!is_one() && many_.block == nullptr);
    if (t.idx == kMark) {
      heap().items.push_back(std::move(t));
      return;
    }
    std::construct_at(&one_, std::move(t));
  }
  /// The heap block, made on first need with the inline entry moved into it.
  [[nodiscard]] Block& heap() {
    if (is_one()) {
      // Room first, so that a failed allocation loses nothing.
      auto b = std::make_unique<Block>();
      b->items.reserve(2);
      b->items.push_back(std::move(one_));
      std::destroy_at(&one_);
      std::construct_at(&many_, Many{kMark, b.release()});
    } else if (many_.block == nullptr) {
      many_.block = new Block();
    }
    return *many_.block;
  }
  /// Back to empty, every storage released.
  void release() noexcept {
    if (is_one()) {
      std::destroy_at(&one_);
      std::construct_at(&many_, Many{kMark, nullptr});
    } else {
      delete std::exchange(many_.block, nullptr);
    }
  }
  /// Heap bytes held by the block and its vectors.
  [[nodiscard]] std::size_t block_bytes() const noexcept {
    const Block* b = block();
    return b == nullptr ? 0 : b->items.capacity() * sizeof(T) + b->pending.capacity() * sizeof(P);
  }

 private:
  static constexpr VarId kMark = std::numeric_limits<VarId>::max();
  // The other member of the union: its first member shares T's first (the common initial
  // sequence), which is how the state is read whichever member is active.
  struct Many {
    VarId mark;
    Block* block;
  };
  static_assert(std::is_standard_layout_v<T> && std::is_standard_layout_v<Many>);
  static_assert(std::is_same_v<decltype(T::idx), VarId>);

  void take(OneOrMany&& other) noexcept {
    if (other.is_one()) {
      std::destroy_at(&many_);
      std::construct_at(&one_, std::move(other.one_));
      other.release();
    } else {
      many_.block = std::exchange(other.many_.block, nullptr);
    }
  }

  union {
    T one_;
    Many many_;
  };
};

/// The size of the pool's blocks: every `OneOrMany` block fits in one (checked at compile time).
inline constexpr std::size_t kPoolBlockSize = 64;

/// The pool of store blocks. Blocks are cut from slabs of their own, so that they do not sit
/// between the entry arrays and keep freed arrays from joining into larger ones; a freed block
/// goes back on the pool's list and is never returned to the system. A `size` above
/// `kPoolBlockSize` is passed to `::operator new` and `::operator delete` instead, so no
/// larger block ever goes on the list. `block_free` takes the size given to `block_allocate`.
/// Under the address sanitizer a free block is poisoned, so a use after free or a double free
/// is reported ("use-after-poison"), and so is an access past `size` within a block.
void* block_allocate(std::size_t size);
void block_free(void* p, std::size_t size) noexcept;

template <class T, class P>
void* OneOrMany<T, P>::Block::operator new(std::size_t size) {
  static_assert(sizeof(Block) <= kPoolBlockSize && alignof(Block) <= alignof(std::max_align_t));
  return block_allocate(size);
}
template <class T, class P>
void OneOrMany<T, P>::Block::operator delete(void* p, std::size_t size) noexcept {
  block_free(p, size);
}

}  // namespace zelkmodel::core::internal
