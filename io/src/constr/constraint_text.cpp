/*
 * Writes a constraint as its left side, comparator and right side, set off by single blanks; the
 * repr shares this text except in the plain case, which takes the core's debug form.
 */
#include "zelkmodel/io/constraint_text.hpp"

#include "zelkmodel/error/internal_fault.hpp"
#include "zelkmodel/io/expr_text.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::io {
namespace {

void refuse_solution_options(const FormatOpt& opt) {
  if (opt.kind == FormatOpt::Case::PySol) {
    error::internal_fault("cannot format Constraint for PySol opts");
  }
}

}  // namespace

void fmt(std::string& out, const core::Constraint& constraint, const FormatOpt& opt) {
  refuse_solution_options(opt);
  append_expression_text(out, constraint.lhs, opt);
  out += ' ';
  out += types::text(constraint.comparator);
  out += ' ';
  // The default case writes "0" for -0.0 as well, because the two compare equal; the other case
  // leaves the sign to the number text.
  if (opt.kind == FormatOpt::Case::Default && constraint.rhs == 0.0) {
    out += '0';
  } else {
    types::append_number(out, constraint.rhs);
  }
}

void dbg(std::string& out, const core::Constraint& constraint, const FormatOpt& opt) {
  refuse_solution_options(opt);
  if (opt.kind == FormatOpt::Case::Plain) {
    out += constraint.debug();
  } else {
    fmt(out, constraint, opt);
  }
}

}  // namespace zelkmodel::io
