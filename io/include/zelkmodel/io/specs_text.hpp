// specs_text.hpp: the text of a model's specs (`Specs`), also its repr.
#pragma once

#include <string>

#include "zelkmodel/io/format_opt.hpp"
#include "zelkmodel/types/specs.hpp"

namespace zelkmodel::io {

/// Appends `Specs::text()`: "ModelSpecs(sense=Minimize, vtype=Binary | Integer,
/// constraints=Equality, max_degree=2, max_constraint_degree=1, max_num_variables=10)",
/// absent parts "None", an empty set as nothing. The options are not consulted.
void fmt(std::string& out, const types::Specs& specs, const FormatOpt& opt);

}  // namespace zelkmodel::io
