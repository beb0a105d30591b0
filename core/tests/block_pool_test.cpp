// The pool of store blocks under the address sanitizer: a freed block is poisoned, so a read
// through a pointer kept past the free is reported. Skipped in builds without the sanitizer.
#include <gtest/gtest.h>
#include <sanitizer/asan_interface.h>

#include <cstddef>

#include "zelkmodel/core/internal/one_or_many.hpp"
#include "zelkmodel/core/neighborhood.hpp"

namespace zelkmodel::core {
namespace {

#if __has_feature(address_sanitizer) || defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

using Store = internal::OneOrMany<OneVarTerm, OneVarTerm>;

// Reads the entry count of a store's block after the store has released it, into a volatile
// so that the compiler keeps the read.
void read_after_release() {
  Store store;
  store.heap().items.push_back({1, 2.0});
  const Store::Block* block = store.block();
  store.release();
  const volatile std::size_t count = block->items.size();
  static_cast<void>(count);
}

TEST(BlockPool, UseAfterFreeIsReportedUnderAddressSanitizer) {
  if (!kAddressSanitizer) GTEST_SKIP() << "needs the address sanitizer build (ZM_SANITIZE)";
  EXPECT_DEATH(read_after_release(), "use-after-poison");
}

}  // namespace
}  // namespace zelkmodel::core
