// row_check.hpp: the checks on rows and counts shared by the solution's code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <source_location>
#include <span>
#include <string>
#include <string_view>

#include "zelkmodel/error/internal_fault.hpp"
#include "zelkmodel/error/result.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::core::internal {

/// Stops as an internal fault unless `row` < `length`: the preconditions of the
/// non-validating readers, and the lists that may differ from the rows.
inline void check_row(std::size_t row, std::size_t length, std::string_view list,
                      std::source_location where = std::source_location::current()) {
  if (row < length) return;
  std::string msg = "row ";
  types::append_integer(msg, static_cast<std::uint64_t>(row));
  msg += " is beyond the end of ";
  msg += list;
  msg += " (length ";
  types::append_integer(msg, static_cast<std::uint64_t>(length));
  msg += ')';
  error::internal_fault(msg, where);
}

/// Fails unless the counts add up to at most 2^64 - 1: then no sum of counts can wrap.
inline Status check_count_total(std::span<const std::uint64_t> counts) {
  std::uint64_t total = 0;
  for (const std::uint64_t c : counts) {
    if (c > std::numeric_limits<std::uint64_t>::max() - total) {
      return fail(ErrorKind::Computation, "the counts add up to more than 18446744073709551615");
    }
    total += c;
  }
  return {};
}

}  // namespace zelkmodel::core::internal
