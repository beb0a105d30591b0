#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "zelkmodel/core/internal/one_or_many.hpp"

namespace zelkmodel::core::internal {
namespace {

constexpr std::size_t kBlockSize = 64;
constexpr std::size_t kSlabBlocks = 1024;

struct FreeBlock {
  FreeBlock* next;
};

struct Pool {
  std::mutex mutex;
  FreeBlock* free = nullptr;
};

Pool& pool() {
  static Pool* p = new Pool();  // never destroyed: blocks may be freed at exit
  return *p;
}

}  // namespace

void* block_allocate(std::size_t size) {
  if (size > kBlockSize) return ::operator new(size);
  Pool& p = pool();
  const std::lock_guard lock(p.mutex);
  if (p.free == nullptr) {
    auto* slab = static_cast<unsigned char*>(std::malloc(kBlockSize * kSlabBlocks));
    if (slab == nullptr) throw std::bad_alloc();
    for (std::size_t k = kSlabBlocks; k > 0; --k) {
      auto* b = reinterpret_cast<FreeBlock*>(slab + (k - 1) * kBlockSize);
      b->next = p.free;
      p.free = b;
    }
  }
  FreeBlock* b = p.free;
  p.free = b->next;
  return b;
}

void block_free(void* ptr) noexcept {
  Pool& p = pool();
  const std::lock_guard lock(p.mutex);
  auto* b = static_cast<FreeBlock*>(ptr);
  b->next = p.free;
  p.free = b;
}

}  // namespace zelkmodel::core::internal
