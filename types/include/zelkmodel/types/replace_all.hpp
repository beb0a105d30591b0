// replace_all.hpp: the literal text rewrite that the expression texts and the LP writer share.
#pragma once

#include <string>
#include <string_view>

namespace zelkmodel::types {

/// Replaces every occurrence of `from` (not empty) by `to`, left to right, without overlaps.
/// O(size of `text`); allocates only when `from` occurs.
void replace_all(std::string& text, std::string_view from, std::string_view to);

}  // namespace zelkmodel::types
