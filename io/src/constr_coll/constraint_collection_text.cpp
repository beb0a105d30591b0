/*
 * Writes a collection as "{key: constraint, ...}" in the collection's own iteration order, with
 * each constraint's text coming from the constraint formatter; the repr is the core's debug text.
 */
#include "zelkmodel/io/constraint_collection_text.hpp"

#include "zelkmodel/error/internal_fault.hpp"
#include "zelkmodel/io/constraint_text.hpp"

namespace zelkmodel::io {

void fmt(std::string& out, const core::ConstraintCollection& constraints, const FormatOpt& opt) {
  switch (opt.kind) {
    case FormatOpt::Case::PySol:
      // No break follows, so this relies on the fault not returning.
      error::internal_fault("cannot format ConstraintCollection for PySol opts");
    case FormatOpt::Case::Plain:
      out += "todo";  // the core has no text of a collection
      return;
    case FormatOpt::Case::Default:
      break;
  }
  out += '{';
  bool first = true;
  for (const auto& [key, constraint] : constraints) {
    // A stop leaves the list without its closing brace, so the text must then be taken as
    // incomplete.
    if (opt.cancelled()) return;
    if (!first) out += ", ";
    first = false;
    out += key;
    out += ": ";
    fmt(out, constraint, opt);
  }
  out += '}';
}

void dbg(std::string& out, const core::ConstraintCollection& constraints, const FormatOpt&) {
  out += constraints.debug();
}

}  // namespace zelkmodel::io
