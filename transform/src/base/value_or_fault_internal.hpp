// value_or_fault_internal.hpp: results that a precondition rules errors out of.
#pragma once

#include <source_location>
#include <utility>

#include "zelkmodel/error/internal_fault.hpp"
#include "zelkmodel/error/result.hpp"

namespace zelkmodel::transform::internal {

/// The value of `result`; an error is an internal fault carrying its display text.
template <class T>
T value_or_fault(Result<T> result, std::source_location where = std::source_location::current()) {
  if (!result) error::internal_fault(result.error().display(), where);
  return std::move(*result);
}

}  // namespace zelkmodel::transform::internal
