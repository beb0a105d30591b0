// result.hpp: the return type of every fallible operation.
#pragma once

#include <expected>

#include "zelkmodel/error/zelk_model_error.hpp"

namespace zelkmodel {

using error::ErrorKind;
using error::ZelkModelError;

/// A value or the error that prevented it.
template <class T>
using Result = std::expected<T, ZelkModelError>;

/// Success or an error.
using Status = std::expected<void, ZelkModelError>;

/// Shorthand for returning an error: `return fail(ErrorKind::VariableExists, name);`.
template <class... Args>
[[nodiscard]] std::unexpected<ZelkModelError> fail(ErrorKind kind, Args&&... args) {
  return std::unexpected<ZelkModelError>(std::in_place, kind, std::forward<Args>(args)...);
}

}  // namespace zelkmodel
