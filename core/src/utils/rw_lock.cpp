#include "zelkmodel/core/rw_lock.hpp"

#include "zelkmodel/error/internal_fault.hpp"

namespace zelkmodel::core::rw_lock_internal {

void refuse(const char* text) { error::internal_fault(text); }

}  // namespace zelkmodel::core::rw_lock_internal
