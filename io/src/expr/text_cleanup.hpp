// text_cleanup.hpp: the literal text rewrites that tidy a joined expression text.
#pragma once

#include <string>
#include <string_view>

namespace zelkmodel::io {

/// Replaces every run of Unicode white space in the UTF-8 `text` by one blank; bytes that
/// are not valid UTF-8 are kept as they are.
[[nodiscard]] std::string collapse_white_space(std::string_view text);

/// " -" becomes " - ", " +" becomes " + ", white-space runs one blank, "+ -" becomes "-",
/// each over the whole text in this order.
[[nodiscard]] std::string tidy_signs(std::string text);

}  // namespace zelkmodel::io
