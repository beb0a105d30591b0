// analysis_cache_element.hpp: one cached result of a step, one of eight kinds.
//
//   AnalysisCacheElement e = MaxBias{2.5};
//   if (const auto* bias = std::get_if<MaxBias>(&e)) use(bias->val);
#pragma once

#include <variant>

#include "zelkmodel/transform/binary_spin_info.hpp"
#include "zelkmodel/transform/if_else_info.hpp"
#include "zelkmodel/transform/integer_to_binary_info.hpp"
#include "zelkmodel/transform/max_bias.hpp"
#include "zelkmodel/transform/min_constraint_values.hpp"
#include "zelkmodel/transform/opaque_object.hpp"
#include "zelkmodel/transform/slack_variables.hpp"
#include "zelkmodel/types/specs.hpp"

namespace zelkmodel::transform {

/// A cached result. The alternative's index is the element's tag (0 IfElseInfo ... 7 the
/// object of a pass written outside C++), so the order is fixed. Copying is deep; copying an
/// opaque element clones its handle (which may attach to the owning runtime), see
/// `clone_attached` for callers that are attached already.
using AnalysisCacheElement =
    std::variant<IfElseInfo, MaxBias, BinarySpinInfo, MinConstraintValues, types::Specs,
                 SlackVariables, IntegerToBinaryInfo, OpaqueObject>;

/// A copy of `element`; an opaque element through `OpaqueObject::clone_attached`, with its
/// precondition.
[[nodiscard]] AnalysisCacheElement clone_attached(const AnalysisCacheElement& element);

}  // namespace zelkmodel::transform
