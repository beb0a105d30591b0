/*
 * Turns a refused lock into a LockRefused exception while a cancel check runs on some thread, and
 * into an internal fault otherwise.
 */
#include "zelkmodel/core/rw_lock.hpp"

#include <string>

#include "zelkmodel/core/cancel.hpp"
#include "zelkmodel/error/internal_fault.hpp"

namespace zelkmodel::core {

void refuse_take(bool exclusive, const char* fault) {
  if (check_running()) {
    throw error::LockRefused(exclusive, fault, std::source_location::current());
  }
  error::internal_fault(fault);
}

}  // namespace zelkmodel::core
