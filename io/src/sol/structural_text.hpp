// structural_text.hpp: the plain structural form of a solution, its fields as stored.
#pragma once

#include <string>

#include "zelkmodel/core/solution.hpp"

namespace zelkmodel::io::sol {

/// Appends "Solution { samples: {\"x\": Binary(ColElement { values: [1, 0] })}, counts: [..],
/// raw_energies: None | Some([..]), obj_values: .., feasible: Some([true, false]),
/// constraints: {\"c\": [..]}, variable_bounds: {..}, timing: None | Some(Timing { start:
/// TimePoint { secs: .., nanos: .. }, end: .., qpu: None | Some(..) }), sense: Minimize }".
/// Maps in their iteration order; floats in the number text.
void append_structural(std::string& out, const core::Solution& solution);

}  // namespace zelkmodel::io::sol
