// internal_fault.hpp: the one exception type, for states the code holds impossible.
#pragma once

#include <source_location>
#include <stdexcept>
#include <string>

namespace zelkmodel::error {

/// Thrown only for broken invariants, never for expected failures (those are `Result`s).
/// The Python layer's fault guard catches it at every entry point and reports it.
class InternalFault : public std::logic_error {
 public:
  InternalFault(const std::string& message, std::source_location where);
  /// Where the fault was detected.
  [[nodiscard]] const std::source_location& where() const noexcept { return where_; }

 private:
  std::source_location where_;
};

/// Throws `InternalFault` with `message` and the caller's location.
[[noreturn]] void internal_fault(const std::string& message,
                                 std::source_location where = std::source_location::current());

}  // namespace zelkmodel::error
