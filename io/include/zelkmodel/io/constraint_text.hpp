// constraint_text.hpp: the str and repr texts of a constraint, "x + 2 y <= 5".
#pragma once

#include <string>

#include "zelkmodel/core/constraint.hpp"
#include "zelkmodel/io/format_opt.hpp"

namespace zelkmodel::io {

/// Appends "{lhs} {comparator} {rhs}": the expression text of `lhs`, "==", "<=" or ">=",
/// and `rhs` as the number text, except that the default case writes a `rhs` equal to 0.0
/// (-0.0 too) as "0" while the plain case writes "-0". The solution print options are an
/// internal fault.
void fmt(std::string& out, const core::Constraint& constraint, const FormatOpt& opt);

/// The default case appends the str text above; the plain case the core debug form
/// (`Constraint { lhs: Expression { .. }, rhs: .., comparator: Le, name: "c0", .. }`). The
/// solution print options are an internal fault.
void dbg(std::string& out, const core::Constraint& constraint, const FormatOpt& opt);

}  // namespace zelkmodel::io
