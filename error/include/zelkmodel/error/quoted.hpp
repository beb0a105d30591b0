// quoted.hpp: texts written as quoted, escaped literals, as debug forms show them.
#pragma once

#include <string>
#include <string_view>

namespace zelkmodel::error {

/// Appends `text` in double quotes; '"', '\' and control characters escaped with a
/// backslash (\n, \t, \r, others as \u{hex}). Other bytes, UTF-8 included, are kept as they
/// are. Example: `a"b` + newline is appended as `"a\"b\n"`.
void append_quoted(std::string& out, std::string_view text);

}  // namespace zelkmodel::error
