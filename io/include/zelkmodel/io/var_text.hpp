// var_text.hpp: texts of variables, bounds and environments.
#pragma once

#include <string>

#include "zelkmodel/core/bounds.hpp"
#include "zelkmodel/core/environment.hpp"
#include "zelkmodel/core/var_ref.hpp"
#include "zelkmodel/io/format_opt.hpp"

namespace zelkmodel::io {

/// "x: Binary", "i: Integer(lower=-3, upper=7)", "r: Real(upper=2.5)", "<deleted>"; the
/// plain case writes the core display ("Var(x)"). The solution print options are an
/// internal fault.
void fmt(std::string& out, const core::VarRef& var, const FormatOpt& opt);
/// `Variable(name="x", vtype=Binary, id=0, env=3)` or `DeletedVariable(id=5, env=2)`; the
/// plain case writes the core debug form.
void dbg(std::string& out, const core::VarRef& var, const FormatOpt& opt);

/// "Bounds(lower=0, upper=Unbounded)"; a side equal to 0.0 (-0.0 too) is written "0".
void fmt(std::string& out, const core::Bounds& bounds, const FormatOpt& opt);

/// "Bounds(lower=None, upper=5)": absent sides "None", numbers as the number text ("-0").
void fmt(std::string& out, const core::LazyBounds& bounds, const FormatOpt& opt);
/// "LazyBounds(lower=2.5, upper=None)".
void dbg(std::string& out, const core::LazyBounds& bounds, const FormatOpt& opt);

/// "Environment {id}\n  {names joined by ", "}"; the plain case has no core text and is an
/// internal fault, as are the solution print options.
void fmt(std::string& out, const core::Environment& env, const FormatOpt& opt);
/// The structural debug form (id, variables, name index, next id).
void dbg(std::string& out, const core::Environment& env, const FormatOpt& opt);

}  // namespace zelkmodel::io
