// text_internal.hpp: display widths and the pieces of debug texts, shared by the texts of
// steps, pipelines, conditional passes and pass managers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "zelkmodel/error/quoted.hpp"
#include "zelkmodel/error/result.hpp"

namespace zelkmodel::transform::internal {

/// The columns `text` takes on a terminal: per code point its East Asian Width (utf8proc);
/// a code point of width 1 followed by U+FE0F (VS16, emoji presentation) counts 2, as
/// terminals draw such sequences as emoji. Bytes that are no valid UTF-8 count 1 each.
[[nodiscard]] std::size_t display_width(std::string_view text);

/// Appends `text` to `out`, then spaces until `text` is `columns` wide; never cuts.
void append_padded(std::string& out, std::string_view text, std::size_t columns);

/// Quotes as the debug forms of errors do.
using error::append_quoted;

/// Appends "[" + the quoted items joined by ", " + "]", or with `open`/`close` for sets.
template <class Range>
void append_quoted_list(std::string& out, const Range& items, char open = '[', char close = ']') {
  out += open;
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += ", ";
    first = false;
    append_quoted(out, item);
  }
  out += close;
}

/// Appends the `text()` of each step joined by "\n"; the first error of reading one is
/// returned, `out` then holds the texts before it.
template <class Range>
[[nodiscard]] Status append_step_texts(std::string& out, const Range& steps) {
  bool first = true;
  for (const auto& step : steps) {
    if (!first) out += '\n';
    first = false;
    Result<std::string> text = step.text();
    if (!text) return std::unexpected(std::move(text.error()));
    out += *text;
  }
  return {};
}

/// Appends "[" + the `debug()` of each step joined by ", " + "]".
template <class Range>
void append_debug_list(std::string& out, const Range& steps) {
  out += '[';
  bool first = true;
  for (const auto& step : steps) {
    if (!first) out += ", ";
    first = false;
    out += step.debug();
  }
  out += ']';
}

}  // namespace zelkmodel::transform::internal
