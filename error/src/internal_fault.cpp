/*
 * Builds and throws the exception for broken invariants: the public constructor shapes the message
 * once and delegates to the private one, so that `what()` and the cut note come from the same
 * `ShownText`.
 */
#include "zelkmodel/error/internal_fault.hpp"

namespace zelkmodel::error {

InternalFault::InternalFault(const std::string& message, std::source_location where)
    : InternalFault(shown_within(message, kErrorTextBytes), where) {}

InternalFault::InternalFault(ShownText message, std::source_location where)
    : std::logic_error(message.text), where_(where), note_(message.note) {}

LockRefused::LockRefused(bool exclusive, const std::string& message, std::source_location where)
    : InternalFault(message, where), exclusive_(exclusive) {}

void internal_fault(const std::string& message, std::source_location where) {
  throw InternalFault(message, where);
}

}  // namespace zelkmodel::error
