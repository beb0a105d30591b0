// white_space_trim.hpp: removing Unicode white space from both ends of a UTF-8 text.
#pragma once

#include <string>

namespace zelkmodel::io {

/// Removes every code point with the White_Space property from the start and the end of
/// `text`. Bytes that are not well-formed UTF-8 are never white space. O(removed) at the end,
/// O(size) when something is removed at the start.
void trim_white_space(std::string& text);

}  // namespace zelkmodel::io
