#include "zelkmodel/core/rw_lock.hpp"

#include "zelkmodel/error/internal_fault.hpp"

namespace zelkmodel::core::rw_lock_internal {

void refuse_shared() {
  error::internal_fault("lock is held exclusively: a read would wait forever");
}

void refuse_exclusive() {
  error::internal_fault("lock is already held: a write would wait forever");
}

}  // namespace zelkmodel::core::rw_lock_internal
