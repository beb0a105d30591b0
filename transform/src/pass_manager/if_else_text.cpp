// The two-column tree of a conditional pass:
//
//   ❔ check ──────────────┐
//      └ ✔  big           ❌ small
//           ├ 🔎 max-bias    └ 🔎 specs
//           └ 🔎 specs
//
// W is the largest byte length (not width) of a then-line; then-lines are padded to W
// columns. Counts that would be negative (an empty then-branch, a long name) are clamped
// to zero, so the text stays whole.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_internal.hpp"
#include "zelkmodel/transform/if_else_pass.hpp"

namespace zelkmodel::transform {
namespace {

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string_view::npos; start = nl + 1) {
    lines.push_back(text.substr(start, nl - start));
  }
  lines.push_back(text.substr(start));
  return lines;
}

std::size_t clamped(std::ptrdiff_t n) { return n < 0 ? 0 : static_cast<std::size_t>(n); }

// The tree mark of row `i` of a column, from its unpadded lines.
std::string_view mark(const std::vector<std::string_view>& lines, std::size_t i) {
  if (lines[i].empty()) return "";
  if (i + 1 == lines.size() || lines[i + 1].empty()) return "└";
  return "├";
}

void append_repeated(std::string& out, std::string_view piece, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out += piece;
}

}  // namespace

std::string IfElsePass::text() const {
  if (then_->len() == 0 && otherwise_->len() == 0) return "❔ " + name_ + " (empty)";
  const std::string then_content = then_->content_string();
  const std::string otherwise_content = otherwise_->content_string();
  std::vector<std::string_view> then_lines = split_lines(then_content);
  std::vector<std::string_view> otherwise_lines = split_lines(otherwise_content);
  std::size_t w = 0;
  for (std::string_view line : then_lines) w = std::max(w, line.size());
  const std::size_t rows = std::max(then_lines.size(), otherwise_lines.size());
  then_lines.resize(rows);
  otherwise_lines.resize(rows);
  const auto signed_w = static_cast<std::ptrdiff_t>(w);

  std::string out = "❔ " + name_ + " ";
  append_repeated(out, "─", clamped(signed_w - static_cast<std::ptrdiff_t>(name_.size()) + 6));
  out += "┐\n   └ ";
  internal::append_padded(out, "✔  " + then_->name(), clamped(signed_w - 1));
  out += "     ";
  internal::append_padded(out, "❌ " + otherwise_->name(), w);
  out += '\n';
  for (std::size_t i = 0; i < rows; ++i) {
    out += "        ";
    out += mark(then_lines, i);
    out += ' ';
    internal::append_padded(out, then_lines[i], w);
    out += "  ";
    out += mark(otherwise_lines, i);
    out += ' ';
    out += otherwise_lines[i];
    if (i + 1 < rows) out += '\n';
  }
  return out;
}

}  // namespace zelkmodel::transform
