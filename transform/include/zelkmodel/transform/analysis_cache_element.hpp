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
#include "zelkmodel/transform/py_object_ref.hpp"
#include "zelkmodel/transform/slack_variables.hpp"
#include "zelkmodel/types/specs.hpp"

namespace zelkmodel::transform {

/// A cached result. The alternative's index is the element's tag (0 IfElseInfo ... 7 Py),
/// so the order is fixed. Copying is deep; copying a Py element clones its handle (which
/// attaches to the interpreter), see `clone_py` for callers that hold the lock.
using AnalysisCacheElement =
    std::variant<IfElseInfo, MaxBias, BinarySpinInfo, MinConstraintValues, types::Specs,
                 SlackVariables, IntegerToBinaryInfo, PyObjectRef>;

/// A copy of `element`; a Py element through `PyObjectRef::clone_py`. Precondition for a Py
/// element: the caller holds the interpreter lock.
[[nodiscard]] AnalysisCacheElement clone_py(const AnalysisCacheElement& element);

}  // namespace zelkmodel::transform
