// model_text.hpp: the str and repr texts of a model.
#pragma once

#include <string>

#include "zelkmodel/core/model.hpp"
#include "zelkmodel/io/format_opt.hpp"

namespace zelkmodel::io {

/// The default case appends the LP-like listing of `model_listing.hpp`. The plain case
/// (the core has no display of a model) and the solution print options are internal faults.
void fmt(std::string& out, const core::Model& model, const FormatOpt& opt);

/// The default case appends "Model(name={}, sense={}, objective={}, constraints={})": the
/// name unquoted, the sense word, the expression text of the objective and the collection
/// text. The plain case and the solution print options are internal faults, as for `fmt`.
void dbg(std::string& out, const core::Model& model, const FormatOpt& opt);

}  // namespace zelkmodel::io
