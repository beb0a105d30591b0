// row_check.hpp: bounds checks shared by the solution's non-validating readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

#include "zelkmodel/error/internal_fault.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::core::internal {

/// Stops as an internal fault unless `row` < `length`. The lists a solution reads may be
/// set ragged from outside; an out-of-range read is never made.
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

}  // namespace zelkmodel::core::internal
