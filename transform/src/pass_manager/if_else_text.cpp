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

// True when both branches are empty.
Result<bool> both_empty(const AbstractPipeline& then, const AbstractPipeline& otherwise) {
  Result<std::size_t> n = then.len();
  if (!n) return std::unexpected(std::move(n.error()));
  if (*n != 0) return false;
  n = otherwise.len();
  if (!n) return std::unexpected(std::move(n.error()));
  return *n == 0;
}

// The tree of a pass `name` whose branches have the given names and contents.
std::string tree_text(const std::string& name, const std::string& then_name,
                      const std::string& then_content, const std::string& otherwise_name,
                      const std::string& otherwise_content) {
  std::vector<std::string_view> then_lines = split_lines(then_content);
  std::vector<std::string_view> otherwise_lines = split_lines(otherwise_content);
  std::size_t w = 0;
  for (std::string_view line : then_lines) w = std::max(w, line.size());
  const std::size_t rows = std::max(then_lines.size(), otherwise_lines.size());
  then_lines.resize(rows);
  otherwise_lines.resize(rows);
  const auto signed_w = static_cast<std::ptrdiff_t>(w);

  std::string out = "❔ " + name + " ";
  append_repeated(out, "─", clamped(signed_w - static_cast<std::ptrdiff_t>(name.size()) + 6));
  out += "┐\n   └ ";
  internal::append_padded(out, "✔  " + then_name, clamped(signed_w - 1));
  out += "     ";
  internal::append_padded(out, "❌ " + otherwise_name, w);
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

}  // namespace

Result<std::string> IfElsePass::text() const {
  const Result<bool> empty = both_empty(*then_, *otherwise_);
  if (!empty) return std::unexpected(empty.error());
  if (*empty) return "❔ " + name_ + " (empty)";
  // Read in this order: the branches' texts, then their names.
  Result<std::string> then_content = then_->content_string();
  if (!then_content) return then_content;
  Result<std::string> otherwise_content = otherwise_->content_string();
  if (!otherwise_content) return otherwise_content;
  Result<std::string> then_name = then_->name();
  if (!then_name) return then_name;
  Result<std::string> otherwise_name = otherwise_->name();
  if (!otherwise_name) return otherwise_name;
  return tree_text(name_, *then_name, *then_content, *otherwise_name, *otherwise_content);
}

}  // namespace zelkmodel::transform
