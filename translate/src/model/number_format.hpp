// number_format.hpp: the writers' number text, the shared shortest text made quickly for the
// short decimals that models are mostly written with.
#pragma once

#include <string>

namespace zelkmodel::translate::internal {

/// Appends exactly the text of `types::append_number(out, value)`. A value with at most 15
/// significant digits and at most 8 of them after the point is written straight from its
/// digits; any other goes through the general conversion.
void append_shortest(std::string& out, double value);

}  // namespace zelkmodel::translate::internal
