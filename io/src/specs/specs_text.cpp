/*
 * Appends the specs' own text; the format options have no effect.
 */
#include "zelkmodel/io/specs_text.hpp"

namespace zelkmodel::io {

void fmt(std::string& out, const types::Specs& specs, const FormatOpt&) { out += specs.text(); }

}  // namespace zelkmodel::io
