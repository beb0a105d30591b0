#include "zelkmodel/error/internal_fault.hpp"

namespace zelkmodel::error {

InternalFault::InternalFault(const std::string& message, std::source_location where)
    : std::logic_error(message), where_(where) {}

LockRefused::LockRefused(bool exclusive, const std::string& message, std::source_location where)
    : InternalFault(message, where), exclusive_(exclusive) {}

void internal_fault(const std::string& message, std::source_location where) {
  throw InternalFault(message, where);
}

}  // namespace zelkmodel::error
