#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "model/lp/lp_internal.hpp"
#include "model/text_scan.hpp"
#include "zelkmodel/core/cancel.hpp"
#include "zelkmodel/translate/lp_token.hpp"

namespace zelkmodel::translate::lp {
namespace {

using translate::internal::CodePoint;
using translate::internal::decode_front;

ZelkModelError translation(std::string text) {
  return ZelkModelError(ErrorKind::Translation, std::move(text));
}

bool is_ascii_name_char(unsigned char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The length of the name at the front of `rest`, whose first character is a letter.
std::size_t name_length(std::string_view rest, std::size_t first) {
  std::size_t end = first;
  while (end < rest.size()) {
    const auto byte = static_cast<unsigned char>(rest[end]);
    if (byte < 0x80) {
      if (!is_ascii_name_char(byte)) break;
      ++end;
      continue;
    }
    const CodePoint cp = decode_front(rest.substr(end));
    if (!translate::internal::is_alphabetic(cp.value) &&
        !translate::internal::is_numeric(cp.value)) {
      break;
    }
    end += cp.length;
  }
  return end;
}

std::size_t skip_white_space(std::string_view text, std::size_t i) {
  while (i < text.size()) {
    const CodePoint cp = decode_front(text.substr(i));
    if (!translate::internal::is_white_space(cp.value)) break;
    i += cp.length;
  }
  return i;
}

constexpr std::size_t kFailed = std::string_view::npos;

class Scanner {
 public:
  Scanner(std::vector<internal::Token>& out, internal::NameTable& names)
      : out_(out), names_(names) {}

  [[nodiscard]] Status run(std::string_view text) {
    if (!scan(text, false)) return std::unexpected(std::move(*error_));
    enter_names();
    return {};
  }

 private:
  static constexpr std::size_t kPendingNames = 64;

  void push(LpTokenKind kind) { out_.push_back({kind, 0, 0.0}); }
  // Names are entered in the table a batch at a time, which lets the table fetch their
  // slots together.
  void push_name(std::string_view name) {
    positions_[num_pending_] = out_.size();
    pending_[num_pending_++] = name;
    out_.push_back({LpTokenKind::Name, 0, 0.0});
    if (num_pending_ == kPendingNames) enter_names();
  }
  void enter_names() {
    names_.intern_all(std::span(pending_).first(num_pending_), std::span(ids_).first(num_pending_));
    for (std::size_t k = 0; k < num_pending_; ++k) out_[positions_[k]].name = ids_[k];
    num_pending_ = 0;
  }
  std::size_t fail(std::string text) {
    error_ = translation(std::move(text));
    return kFailed;
  }
  std::size_t interrupt() {
    error_ = core::interrupted().error();
    return kFailed;
  }

  [[nodiscard]] bool scan(std::string_view text, bool in_group);
  [[nodiscard]] std::size_t word(std::string_view text, std::size_t i);
  [[nodiscard]] std::size_t group(std::string_view text, std::size_t start);

  std::vector<internal::Token>& out_;
  internal::NameTable& names_;
  std::array<std::string_view, kPendingNames> pending_;
  std::array<std::size_t, kPendingNames> positions_;
  std::array<std::uint32_t, kPendingNames> ids_;
  std::size_t num_pending_ = 0;
  std::optional<ZelkModelError> error_;
  core::CancelPoll poll_;
};

// The tokens of `text`; false with `error_` set at the first failure. The text of a
// square-bracket group holds no "]", so every "[" inside it opens a group that runs to the
// group's end: each adds an LParen now and an RParen at that end.
bool Scanner::scan(std::string_view text, bool in_group) {
  std::size_t open = 0;
  for (std::size_t i = 0; i < text.size();) {
    LpTokenKind kind;
    switch (text[i]) {
      case ' ':
        ++i;
        continue;
      case '(':
        kind = LpTokenKind::LParen;
        break;
      case ')':
      case ']':
        kind = LpTokenKind::RParen;
        break;
      case '*':
        kind = LpTokenKind::Star;
        break;
      case '+':
        kind = LpTokenKind::Plus;
        break;
      case '-':
        kind = LpTokenKind::Minus;
        break;
      case '^':
        kind = LpTokenKind::Caret;
        break;
      case '[':
        if (in_group) {
          kind = LpTokenKind::LParen;
          ++open;
          break;
        }
        i = group(text, i + 1);
        if (i == kFailed) return false;
        continue;
      default:
        i = word(text, i);
        if (i == kFailed) return false;
        continue;
    }
    push(kind);
    ++i;
  }
  out_.insert(out_.end(), open, internal::Token{LpTokenKind::RParen, 0, 0.0});
  return true;
}

// The number or name at `i`, appended; the position after it.
std::size_t Scanner::word(std::string_view text, std::size_t i) {
  if (poll_.cancelled()) return interrupt();
  const std::string_view rest = text.substr(i);
  const bool number_start = (rest[0] >= '0' && rest[0] <= '9') || rest[0] == '.';
  if (const auto decimal =
          number_start ? translate::internal::leading_decimal(rest) : std::nullopt) {
    out_.push_back({LpTokenKind::Number, 0, decimal->second});
    return i + decimal->first;
  }
  if (const std::size_t n = translate::internal::number_prefix_length(rest); n != 0) {
    const std::optional<double> value = translate::internal::parse_number(rest.substr(0, n));
    if (!value) return fail("Invalid number: " + std::string(rest.substr(0, n)));
    out_.push_back({LpTokenKind::Number, 0, *value});
    return i + n;
  }
  const auto byte = static_cast<unsigned char>(rest[0]);
  std::size_t first = 1;
  if (byte >= 0x80 || !is_ascii_name_char(byte) || byte == '_') {
    const CodePoint cp = decode_front(rest);
    if (!translate::internal::is_alphabetic(cp.value)) {
      return fail("Unexpected character: " + translate::internal::encode(cp.value));
    }
    first = cp.length;
  }
  const std::size_t end = name_length(rest, first);
  push_name(rest.substr(0, end));
  return i + end;
}

// The group opened by the "[" before `start`: its tokens are appended and the position
// after the group (and after "/ 2" when it is halved) is returned.
std::size_t Scanner::group(std::string_view text, std::size_t start) {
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
  push(LpTokenKind::LParen);
  if (halved) {
    out_.push_back({LpTokenKind::Number, 0, 0.5});
    push(LpTokenKind::Star);
    push(LpTokenKind::LParen);
  }
  if (!scan(text.substr(start, group_end - start), true)) return kFailed;
  push(LpTokenKind::RParen);
  if (halved) push(LpTokenKind::RParen);
  return next;
}

// Reads a text as a plain sum without making tokens: the terms and constant that `plain_sum`
// gives for its tokens, or a refusal at the first character that makes it something else (a
// group, a caret, a second name in a term, a number that is not finite or not valid, a
// character no token starts with); the tokenizer then takes the text as usual. Names are
// entered in the table a batch at a time, in order; a refusal leaves the names read so far
// entered, which the tokenizer enters again at the same places.
class PlainSumReader {
 public:
  PlainSumReader(std::vector<internal::LinearTerm>& terms, internal::NameTable& names)
      : terms_(terms), names_(names), first_term_(terms.size()) {}

  [[nodiscard]] std::optional<double> run(std::string_view text) {
    if (!scan(text)) {
      enter_names();
      terms_.resize(first_term_);
      return std::nullopt;
    }
    end_term();
    enter_names();
    return constant_;
  }

 private:
  static constexpr std::size_t kPendingNames = 64;

  void end_term() {
    if (!received_) return;
    if (!named_) {
      constant_ = c_ + constant_;
    } else if (c_ != 0.0) {
      positions_[num_pending_] = terms_.size();
      pending_[num_pending_++] = name_;
      terms_.push_back({0, c_});
      if (num_pending_ == kPendingNames) enter_names();
    } else {
      // A term that adds nothing still enters its name.
      positions_[num_pending_] = kNoTerm;
      pending_[num_pending_++] = name_;
      if (num_pending_ == kPendingNames) enter_names();
    }
  }
  void enter_names() {
    names_.intern_all(std::span(pending_).first(num_pending_), std::span(ids_).first(num_pending_));
    for (std::size_t k = 0; k < num_pending_; ++k) {
      if (positions_[k] != kNoTerm) terms_[positions_[k]].name = ids_[k];
    }
    num_pending_ = 0;
  }
  [[nodiscard]] bool scan(std::string_view text);

  static constexpr std::size_t kNoTerm = SIZE_MAX;
  std::vector<internal::LinearTerm>& terms_;
  internal::NameTable& names_;
  std::size_t first_term_;
  double constant_ = 0.0;
  double c_ = 1.0;
  bool received_ = false;
  bool named_ = false;
  std::string_view name_;
  std::array<std::string_view, kPendingNames> pending_;
  std::array<std::size_t, kPendingNames> positions_;
  std::array<std::uint32_t, kPendingNames> ids_;
  std::size_t num_pending_ = 0;
  core::CancelPoll poll_;
};

// Stopped by the cancellation check, a text counts as no plain sum: the tokenizer then reads
// it, asks the check again and fails with the interruption.
bool PlainSumReader::scan(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == ' ' || c == '*') {
      ++i;
      continue;
    }
    if (c == '+' || c == '-') {
      end_term();
      c_ = c == '+' ? 1.0 : -1.0;
      received_ = false;
      named_ = false;
      ++i;
      continue;
    }
    const std::string_view rest = text.substr(i);
    if ((c >= '0' && c <= '9') || c == '.') {
      std::optional<std::pair<std::size_t, double>> number =
          translate::internal::leading_decimal(rest);
      if (!number) {
        const std::size_t n = translate::internal::number_prefix_length(rest);
        const std::optional<double> value = translate::internal::parse_number(rest.substr(0, n));
        if (!value) return false;
        number.emplace(n, *value);
      }
      if (!std::isfinite(number->second)) return false;
      c_ *= number->second;
      received_ = true;
      i += number->first;
      continue;
    }
    // Names: an ASCII letter starts one here; anything else is left to the tokenizer.
    if (poll_.cancelled()) return false;
    if (named_ || !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    const std::size_t end = name_length(rest, 1);
    name_ = rest.substr(0, end);
    named_ = true;
    received_ = true;
    i += end;
  }
  return true;
}

}  // namespace

std::optional<double> internal::read_plain_sum(std::string_view text,
                                               std::vector<LinearTerm>& terms, NameTable& names) {
  return PlainSumReader(terms, names).run(text);
}

Status internal::tokenize(std::string_view text, std::vector<Token>& out, NameTable& names) {
  return Scanner(out, names).run(text);
}

std::vector<LpToken> internal::to_lp_tokens(std::span<const Token> tokens,
                                           const NameTable& names) {
  std::vector<LpToken> out;
  out.reserve(tokens.size());
  for (const internal::Token& t : tokens) {
    switch (t.kind) {
      case LpTokenKind::Number:
        out.push_back(LpToken::of_number(t.number));
        break;
      case LpTokenKind::Name:
        out.push_back(LpToken::of_name(std::string(names.name(t.name))));
        break;
      default:
        out.push_back(LpToken::of(t.kind));
    }
  }
  return out;
}

Result<std::vector<LpToken>> tokenizer::tokenize(std::string_view text) {
  std::vector<internal::Token> tokens;
  internal::NameTable names;
  if (Status ok = internal::tokenize(text, tokens, names); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  return internal::to_lp_tokens(tokens, names);
}

}  // namespace zelkmodel::translate::lp
