#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>

#include "zelkmodel/core/internal/one_or_many.hpp"

namespace zelkmodel::core::internal {
namespace {

constexpr std::size_t kSlabBlocks = 1024;

struct FreeBlock {
  FreeBlock* next;
};
static_assert(sizeof(FreeBlock) <= kPoolBlockSize &&
              kPoolBlockSize % alignof(std::max_align_t) == 0);

// The head of a slab, in the room of its first block: a link to the slab made before it. The
// links keep every slab reachable from the pool through memory that is never poisoned, which
// is where leak checkers look for pointers.
struct SlabHead {
  SlabHead* previous;
};
static_assert(sizeof(SlabHead) <= kPoolBlockSize);

struct Pool {
  std::mutex mutex;
  FreeBlock* free = nullptr;
  SlabHead* slabs = nullptr;
};

Pool& pool() {
  static Pool* p = new Pool();  // never destroyed: blocks may be freed at exit
  return *p;
}

// Makes a slab, cuts it into blocks and puts them on the list, poisoned. Slabs are aligned
// to the block size, so no block straddles two cache lines.
void add_slab(Pool& p) {
  void* memory = std::aligned_alloc(kPoolBlockSize, kPoolBlockSize * (1 + kSlabBlocks));
  if (memory == nullptr) throw std::bad_alloc();
  p.slabs = ::new (memory) SlabHead{p.slabs};
  unsigned char* blocks = static_cast<unsigned char*>(memory) + kPoolBlockSize;
  for (std::size_t k = kSlabBlocks; k > 0; --k) {
    auto* b = reinterpret_cast<FreeBlock*>(blocks + (k - 1) * kPoolBlockSize);
    b->next = p.free;
    p.free = b;
  }
  ASAN_POISON_MEMORY_REGION(blocks, kPoolBlockSize * kSlabBlocks);
}

}  // namespace

void* block_allocate(std::size_t size) {
  if (size > kPoolBlockSize) return ::operator new(size);
  Pool& p = pool();
  const std::lock_guard lock(p.mutex);
  if (p.free == nullptr) add_slab(p);
  FreeBlock* b = p.free;
  // The bytes past `size` stay poisoned: an overrun of the block is reported too.
  ASAN_UNPOISON_MEMORY_REGION(b, std::max(size, sizeof(FreeBlock)));
  p.free = b->next;
  return b;
}

void block_free(void* ptr, std::size_t size) noexcept {
  if (size > kPoolBlockSize) {
    ::operator delete(ptr, size);
    return;
  }
  Pool& p = pool();
  const std::lock_guard lock(p.mutex);
  // Writing `next` into a block that is already free (poisoned) reports a double free.
  auto* b = static_cast<FreeBlock*>(ptr);
  b->next = p.free;
  p.free = b;
  ASAN_POISON_MEMORY_REGION(b, kPoolBlockSize);
}

}  // namespace zelkmodel::core::internal
