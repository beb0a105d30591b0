/*
 * Writes variables, bounds and environments as text, with `fmt` for the display form and `dbg` for
 * the debug form. Variables refuse solution options by an internal fault, hand the plain case to
 * the reference's own text, and are otherwise spelled out here. The bounds writers ignore the
 * options. Three helpers word a bound, differing in how they treat a side that is absent or
 * unbounded.
 */
#include "zelkmodel/io/var_text.hpp"

#include "zelkmodel/error/internal_fault.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::io {
namespace {

using core::Bound;

// A bounded side equal to 0.0 (either sign) is written "0".
void append_side(std::string& out, Bound b) {
  if (!b.is_bounded()) {
    out += "Unbounded";
  } else if (b.value() == 0.0) {
    out += '0';
  } else {
    types::append_number(out, b.value());
  }
}

// A side that was not given is written None, which keeps it apart from a side given as unbounded;
// the wording of a given side is left to the bound itself.
void append_lazy_side(std::string& out, const std::optional<Bound>& b) {
  if (!b) {
    out += "None";
  } else {
    out += b->text();
  }
}

// Leaves out unbounded sides, and the parentheses too when neither side is bounded. Bounds 0 and
// 10 give (lower=0, upper=10); a lower bound of 0 alone gives (lower=0).
void append_bounds_suffix(std::string& out, const core::Bounds& b) {
  if (!b.lower.is_bounded() && !b.upper.is_bounded()) return;
  out += '(';
  if (b.lower.is_bounded()) {
    out += "lower=";
    append_side(out, b.lower);
    if (b.upper.is_bounded()) out += ", ";
  }
  if (b.upper.is_bounded()) {
    out += "upper=";
    append_side(out, b.upper);
  }
  out += ')';
}

void refuse_solution_options(const FormatOpt& opt, const char* what) {
  if (opt.kind == FormatOpt::Case::PySol) error::internal_fault(what);
}

}  // namespace

void fmt(std::string& out, const core::VarRef& var, const FormatOpt& opt) {
  refuse_solution_options(opt, "cannot format VarRef as Solution.");
  if (opt.kind == FormatOpt::Case::Plain) {
    out += var.display();
    return;
  }
  // A single read supplies name, type and bounds, so the three belong to the same record.
  const Result<core::Variable> v = var.variable();
  if (!v) {
    out += "<deleted>";
    return;
  }
  out += v->name.view();
  out += ": ";
  out += types::text(v->vtype);
  if (v->vtype == types::Vtype::Integer || v->vtype == types::Vtype::Real) {
    append_bounds_suffix(out, v->bounds);
  }
}

void dbg(std::string& out, const core::VarRef& var, const FormatOpt& opt) {
  refuse_solution_options(opt, "cannot format VarRef as Solution.");
  if (opt.kind == FormatOpt::Case::Plain) {
    out += var.debug();
    return;
  }
  // Two reads, as the name and the type are asked separately; either may find it removed.
  const Result<std::string> name = var.name();
  // The type is asked for only once the name was found; otherwise the name's error is passed on.
  // One test of `vtype` thus covers both reads, and `*name` is valid after it.
  const Result<types::Vtype> vtype =
      name ? var.vtype() : Result<types::Vtype>(std::unexpect, name.error());
  if (!vtype) {
    // Id and environment id come from the reference itself, so they can still be written when the
    // variable cannot be read.
    out += "DeletedVariable(id=";
    types::append_integer(out, std::uint64_t{var.id()});
    out += ", env=";
    types::append_integer(out, var.env_id());
    out += ')';
    return;
  }
  out += "Variable(name=\"";
  out += *name;
  out += "\", vtype=";
  out += types::text(*vtype);
  out += ", id=";
  types::append_integer(out, std::uint64_t{var.id()});
  out += ", env=";
  types::append_integer(out, var.env_id());
  out += ')';
}

// Both sides are written here, so a missing limit shows as Unbounded instead of being left out as
// in the suffix.
void fmt(std::string& out, const core::Bounds& bounds, const FormatOpt&) {
  out += "Bounds(lower=";
  append_side(out, bounds.lower);
  out += ", upper=";
  append_side(out, bounds.upper);
  out += ')';
}

void fmt(std::string& out, const core::LazyBounds& bounds, const FormatOpt&) {
  out += "Bounds(lower=";
  append_lazy_side(out, bounds.lower);
  out += ", upper=";
  append_lazy_side(out, bounds.upper);
  out += ')';
}

// Same sides as the display form; the prefix alone tells the two apart.
void dbg(std::string& out, const core::LazyBounds& bounds, const FormatOpt&) {
  out += "LazyBounds(lower=";
  append_lazy_side(out, bounds.lower);
  out += ", upper=";
  append_lazy_side(out, bounds.upper);
  out += ')';
}

void fmt(std::string& out, const core::Environment& env, const FormatOpt& opt) {
  refuse_solution_options(opt, "cannot format Environment as Solution.");
  if (opt.kind == FormatOpt::Case::Plain) error::internal_fault("not implemented");
  out += "Environment ";
  types::append_integer(out, env.id());
  out += "\n  ";
  bool first = true;
  for (const core::Variable& v : env.records()) {
    // Asked before each name so that a long listing can be stopped. What has been written up to
    // then stays in `out`.
    if (opt.cancelled()) return;
    if (!first) out += ", ";
    first = false;
    out += v.name.view();
  }
}

void dbg(std::string& out, const core::Environment& env, const FormatOpt&) {
  out += "Environment { id: ";
  types::append_integer(out, env.id());
  out += ", variables: {";
  // The two lists run in parallel: `records[i]` is the variable with id `ids[i]`. Both loops below
  // rely on that.
  const auto ids = env.ids();
  const auto records = env.records();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const core::Variable& v = records[i];
    if (i > 0) out += ", ";
    types::append_integer(out, std::uint64_t{ids[i]});
    out += ": Variable { name: \"";
    out += v.name.view();
    out += "\", vtype: ";
    out += types::text(v.vtype);
    out += ", bounds: ";
    out += v.bounds.debug();
    out += ", inverted: ";
    if (v.inverted) {
      out += "Some(";
      types::append_integer(out, std::uint64_t{*v.inverted});
      out += ')';
    } else {
      out += "None";
    }
    out += " }";
  }
  // The lookup part is derived from the same two lists, turned round to name and id, rather than
  // read from a table of its own.
  out += "}, lookup: {";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ", ";
    out += '"';
    out += records[i].name.view();
    out += "\": ";
    types::append_integer(out, std::uint64_t{ids[i]});
  }
  out += "}, next_idx: ";
  types::append_integer(out, std::uint64_t{env.next_id()});
  out += " }";
}

}  // namespace zelkmodel::io
