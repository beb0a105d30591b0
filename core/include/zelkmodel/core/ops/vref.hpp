// vref.hpp: operators on a single variable.
#pragma once

#include "zelkmodel/core/var_ref.hpp"

namespace zelkmodel::core::ops::vref {

/// `~x`: a binary variable's inverted twin, created (and linked both ways) on first use;
/// for a twin, the binary variable it inverts. Other types fail with `UnsupportedOperation`
/// "not"; a removed variable with `VariableNotExisting`. Two callers racing to create one
/// twin: the second gets the `VariableExists` of the creation.
[[nodiscard]] Result<VarRef> invert(const VarRef& x);

}  // namespace zelkmodel::core::ops::vref
