// constraint_collection_text.hpp: the texts of a constraint collection,
// "{c0: x + y <= 1, balance: x - y == 0}".
#pragma once

#include <string>

#include "zelkmodel/core/constraint_collection.hpp"
#include "zelkmodel/io/format_opt.hpp"

namespace zelkmodel::io {

/// Appends "{key: constraint, ...}" in collection order, each constraint in its default-case
/// text under its collection key; "{}" when empty. The plain case appends the fixed text
/// "todo", whatever the collection holds. The solution print options are an internal fault.
void fmt(std::string& out, const core::ConstraintCollection& constraints, const FormatOpt& opt);

/// The core debug form (`ConstraintCollection { data: {..} }`), whatever the options.
void dbg(std::string& out, const core::ConstraintCollection& constraints, const FormatOpt& opt);

}  // namespace zelkmodel::io
