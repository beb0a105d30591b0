#include <optional>
#include <string>
#include <utility>

#include "model/text_scan.hpp"
#include "zelkmodel/translate/lp_token.hpp"

namespace zelkmodel::translate::lp::tokenizer {
namespace {

using internal::CodePoint;
using internal::decode_front;

ZelkModelError translation(std::string text) {
  return ZelkModelError(ErrorKind::Translation, std::move(text));
}

// Reads one token (or a skipped blank) at `i` of `text`; appends it and returns the next
// position. "[" is the caller's business.
Result<std::size_t> scan_one(std::string_view text, std::size_t i, std::vector<LpToken>& out) {
  switch (text[i]) {
    case ' ':
      return i + 1;
    case '(':
      out.push_back(LpToken::of(LpTokenKind::LParen));
      return i + 1;
    case ')':
    case ']':
      out.push_back(LpToken::of(LpTokenKind::RParen));
      return i + 1;
    case '*':
      out.push_back(LpToken::of(LpTokenKind::Star));
      return i + 1;
    case '+':
      out.push_back(LpToken::of(LpTokenKind::Plus));
      return i + 1;
    case '-':
      out.push_back(LpToken::of(LpTokenKind::Minus));
      return i + 1;
    case '^':
      out.push_back(LpToken::of(LpTokenKind::Caret));
      return i + 1;
    default:
      break;
  }
  const std::string_view rest = text.substr(i);
  if (const std::size_t n = internal::number_prefix_length(rest); n != 0) {
    const std::optional<double> value = internal::parse_number(rest.substr(0, n));
    if (!value)
      return std::unexpected(translation("Invalid number: " + std::string(rest.substr(0, n))));
    out.push_back(LpToken::of_number(*value));
    return i + n;
  }
  const CodePoint first = decode_front(rest);
  if (!internal::is_alphabetic(first.value)) {
    return std::unexpected(translation("Unexpected character: " + internal::encode(first.value)));
  }
  std::size_t end = first.length;
  while (end < rest.size()) {
    const CodePoint cp = decode_front(rest.substr(end));
    if (cp.value != '_' && !internal::is_alphabetic(cp.value) && !internal::is_numeric(cp.value)) {
      break;
    }
    end += cp.length;
  }
  out.push_back(LpToken::of_name(std::string(rest.substr(0, end))));
  return i + end;
}

// The text of a square-bracket group holds no "]", so every "[" inside it opens a group
// that runs to the group's end: each adds an LParen now and an RParen at that end.
Status scan_group_text(std::string_view text, std::vector<LpToken>& out) {
  std::size_t open = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '[') {
      out.push_back(LpToken::of(LpTokenKind::LParen));
      ++open;
      ++i;
      continue;
    }
    Result<std::size_t> next = scan_one(text, i, out);
    if (!next) return std::unexpected(std::move(next.error()));
    i = *next;
  }
  out.insert(out.end(), open, LpToken::of(LpTokenKind::RParen));
  return {};
}

std::size_t skip_white_space(std::string_view text, std::size_t i) {
  while (i < text.size()) {
    const CodePoint cp = decode_front(text.substr(i));
    if (!internal::is_white_space(cp.value)) break;
    i += cp.length;
  }
  return i;
}

// The group opened by the "[" before `start`: its tokens are appended and the position
// after the group (and after "/ 2" when it is halved) is returned.
Result<std::size_t> scan_group(std::string_view text, std::size_t start,
                               std::vector<LpToken>& out) {
  const std::size_t close = text.find(']', start);
  const std::size_t group_end = close == std::string_view::npos ? text.size() : close;
  std::size_t next = close == std::string_view::npos ? text.size() : close + 1;
  bool halved = false;
  if (close != std::string_view::npos) {
    const std::size_t slash = skip_white_space(text, next);
    if (slash < text.size() && text[slash] == '/') {
      const std::size_t two = skip_white_space(text, slash + 1);
      if (two < text.size() && text[two] == '2') {
        halved = true;
        next = two + 1;
      }
    }
  }
  out.push_back(LpToken::of(LpTokenKind::LParen));
  if (halved) {
    out.push_back(LpToken::of_number(0.5));
    out.push_back(LpToken::of(LpTokenKind::Star));
    out.push_back(LpToken::of(LpTokenKind::LParen));
  }
  if (Status ok = scan_group_text(text.substr(start, group_end - start), out); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  out.push_back(LpToken::of(LpTokenKind::RParen));
  if (halved) out.push_back(LpToken::of(LpTokenKind::RParen));
  return next;
}

}  // namespace

Result<std::vector<LpToken>> tokenize(std::string_view text) {
  std::vector<LpToken> out;
  for (std::size_t i = 0; i < text.size();) {
    Result<std::size_t> next =
        text[i] == '[' ? scan_group(text, i + 1, out) : scan_one(text, i, out);
    if (!next) return std::unexpected(std::move(next.error()));
    i = *next;
  }
  return out;
}

}  // namespace zelkmodel::translate::lp::tokenizer
