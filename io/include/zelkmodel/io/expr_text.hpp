// expr_text.hpp: the one-line readable text of an expression, "2 x y z + x^2 - 3 y + 0.5".
#pragma once

#include <string>

#include "zelkmodel/core/expression.hpp"
#include "zelkmodel/io/format_opt.hpp"

namespace zelkmodel::io {

/// Appends the text of `expr`: terms grouped highest degree first (higher-order, quadratic,
/// linear, then the offset), each group in term-walk order; a coefficient of 1 is left out
/// and -1 written "-"; "x^2" for a square, "x^2 y z" for repeated factors; signs between
/// terms written " + " and " - "; runs of Unicode white space collapsed to one blank. Never
/// empty: no terms and a zero offset give "0", a constant alone its number text ("-2.5").
/// A variable removed from the environment is named "<deleted>". Takes the environment's
/// read lock once per name. O(terms + text). Stops, the text unfinished, when `opt` is
/// cancelled (see `FormatOpt::poll`).
void append_expression_text(std::string& out, const core::Expression& expr,
                            const FormatOpt& opt = {});

/// `append_expression_text` into a new string.
[[nodiscard]] std::string expression_text(const core::Expression& expr);

/// The expression text, whatever the options.
void fmt(std::string& out, const core::Expression& expr, const FormatOpt& opt);
/// The core debug text ("Expression { envidx: .., ... }"), whatever the options.
void dbg(std::string& out, const core::Expression& expr, const FormatOpt& opt);

}  // namespace zelkmodel::io
