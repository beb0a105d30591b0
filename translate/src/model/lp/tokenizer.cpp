// The LP tokenizer: one scanner reads a text and feeds each token to a sink. `TokenSink`
// makes the tokens; `SumSink` evaluates a plain sum as it is read, the reader's fast path,
// and stops the scanner at the first token that makes the text something else.
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "model/lp/lp_internal.hpp"
#include "model/name_rules.hpp"
#include "model/refusal.hpp"
#include "model/text_scan.hpp"
#include "zelkmodel/core/cancel.hpp"
#include "zelkmodel/translate/lp_token.hpp"

namespace zelkmodel::translate::lp {
namespace {

using translate::internal::CodePoint;
using translate::internal::decode_front;
using translate::internal::translation;
using translate::internal::Whole;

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

// Whether a name that runs straight into `c` is one the dialect cannot hold: "x(1)", "x[1]"
// and "x.1" would read as x times a group or a number.
bool is_bracket_or_point(char c) noexcept { return c == '(' || c == '[' || c == '.'; }

// The bytes of the letter that starts `text`, or 0 when it starts with no letter.
std::size_t first_letter_length(std::string_view text) {
  const char c = text[0];
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return 1;
  if (static_cast<unsigned char>(c) < 0x80) return 0;
  const CodePoint cp = decode_front(text);
  return translate::internal::is_alphabetic(cp.value) ? cp.length : 0;
}

// The length of such a name as written, from the front of `rest` to `end`, where it runs on:
// over everything up to white space, and outside its own brackets also up to a sign, "*",
// "^" or a ")" or "]" it did not open ("t(A)_b" and "x(1,2)" whole; "x(1)" of "(2 x(1))").
std::size_t written_name_length(std::string_view rest, std::size_t end) {
  std::size_t depth = 0;
  for (; end < rest.size(); ++end) {
    const char c = rest[end];
    if (static_cast<unsigned char>(c) <= ' ') break;
    if (c == '(' || c == '[') {
      ++depth;
    } else if (c == ')' || c == ']') {
      if (depth == 0) break;
      --depth;
    } else if (depth == 0 && (c == '+' || c == '-' || c == '*' || c == '^')) {
      break;
    }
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

// Whether the "2" of a halved group may end before byte `i`: at the end, white space or a
// sign.
bool ends_number_two(std::string_view text, std::size_t i) {
  if (i == text.size() || text[i] == '+' || text[i] == '-') return true;
  return translate::internal::is_white_space(decode_front(text.substr(i)).value);
}

// Names waiting to be entered in the table: a batch at a time, which lets the table fetch
// their slots together. Each id goes to the `name` field of an entry of the sink's list
// (which holds that entry already), or nowhere.
class NameBatch {
 public:
  static constexpr std::size_t kNowhere = SIZE_MAX;

  explicit NameBatch(internal::NameTable& names) : names_(names) {}

  template <class Entry>
  void add(std::string_view name, std::size_t position, std::vector<Entry>& entries) {
    positions_[size_] = position;
    pending_[size_++] = name;
    if (size_ == kSize) enter(entries);
  }
  template <class Entry>
  void enter(std::vector<Entry>& entries) {
    names_.intern_all(std::span(pending_).first(size_), std::span(ids_).first(size_));
    for (std::size_t k = 0; k < size_; ++k) {
      if (positions_[k] != kNowhere) entries[positions_[k]].name = ids_[k];
    }
    size_ = 0;
  }

 private:
  static constexpr std::size_t kSize = 64;
  internal::NameTable& names_;
  std::array<std::string_view, kSize> pending_;
  std::array<std::size_t, kSize> positions_;
  std::array<std::uint32_t, kSize> ids_;
  std::size_t size_ = 0;
};

// Makes the tokens.
class TokenSink {
 public:
  TokenSink(std::vector<internal::Token>& out, internal::NameTable& names)
      : out_(out), batch_(names) {}

  bool symbol(LpTokenKind kind) {
    out_.push_back({kind, 0, 0.0});
    return true;
  }
  bool number(double value) {
    out_.push_back({LpTokenKind::Number, 0, value});
    return true;
  }
  bool name(std::string_view name) {
    out_.push_back({LpTokenKind::Name, 0, 0.0});
    batch_.add(name, out_.size() - 1, out_);
    return true;
  }
  void finish() { batch_.enter(out_); }

 private:
  std::vector<internal::Token>& out_;
  NameBatch batch_;
};

// Evaluates a plain sum as it is read, term by term as the monomial path of the expression
// builder would, where a zero factor only makes the coefficient 0.0 and a term of
// coefficient 0.0 adds nothing. Refuses at the first token that makes the text something
// else: a group, a caret, a second name in a term, a number that is not finite.
class SumSink {
 public:
  SumSink(std::vector<internal::LinearTerm>& terms, internal::NameTable& names)
      : terms_(terms), batch_(names), first_term_(terms.size()) {}

  bool symbol(LpTokenKind kind) {
    switch (kind) {
      case LpTokenKind::Plus:
      case LpTokenKind::Minus:
        end_term();
        c_ = kind == LpTokenKind::Plus ? 1.0 : -1.0;
        received_ = false;
        named_ = false;
        return true;
      case LpTokenKind::Star:
        return true;
      default:
        return refuse();
    }
  }
  bool number(double value) {
    if (!std::isfinite(value)) return refuse();
    c_ *= value;
    received_ = true;
    return true;
  }
  bool name(std::string_view name) {
    if (named_) return refuse();
    name_ = name;
    named_ = true;
    received_ = true;
    return true;
  }
  void finish() {
    end_term();
    batch_.enter(terms_);
  }
  // The constant of the sum read, or nullopt (`terms` as it was) after a refusal.
  [[nodiscard]] std::optional<double> result() {
    if (refused_) return std::nullopt;
    return constant_;
  }

 private:
  bool refuse() {
    refused_ = true;
    terms_.resize(first_term_);
    return false;
  }
  void end_term() {
    if (!received_) return;
    if (!named_) {
      constant_ = c_ + constant_;
    } else if (c_ != 0.0) {
      terms_.push_back({0, c_});
      batch_.add(name_, terms_.size() - 1, terms_);
    } else {
      // A term that adds nothing still enters its name.
      batch_.add(name_, NameBatch::kNowhere, terms_);
    }
  }

  std::vector<internal::LinearTerm>& terms_;
  NameBatch batch_;
  std::size_t first_term_;
  double constant_ = 0.0;
  double c_ = 1.0;
  bool received_ = false;
  bool named_ = false;
  bool refused_ = false;
  std::string_view name_;
};

constexpr std::size_t kStopped = std::string_view::npos;

// The symbols other than signs and the "[" that opens a group.
constexpr std::string_view kSymbols = "*^()[]";

// The text around byte `at` of `text`, for messages: up to `kReach` bytes on each side, cut
// at blanks where a word would be cut, else at character boundaries; trimmed.
std::string_view excerpt(std::string_view text, std::size_t at) {
  constexpr std::size_t kReach = 20;
  const auto continuation = [&](std::size_t k) {
    return k < text.size() && (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80;
  };
  std::size_t from = at > kReach ? at - kReach : 0;
  if (from > 0 && text[from - 1] != ' ') {
    const std::size_t blank = text.find(' ', from);
    if (blank < at) from = blank + 1;
  }
  while (continuation(from)) ++from;
  std::size_t to = std::min(text.size(), at + kReach + 1);
  if (to < text.size() && text[to] != ' ') {
    const std::size_t blank = text.rfind(' ', to);
    if (blank != std::string_view::npos && blank > at) to = blank;
  }
  while (continuation(to)) ++to;
  return translate::internal::trim(text.substr(from, to - from));
}

// Reads the tokens of a text and feeds each to its sink: `symbol(kind)`, `number(value)` and
// `name(text)` return false to refuse the token, which stops the reading; `finish()` is
// called when the whole text was read. Refuses what the dialect cannot apply as written,
// quoting the text around it: a caret after anything but a number or a name (after a group,
// after an exponent already applied), and brackets without their partner.
template <class Sink>
class Scanner {
 public:
  explicit Scanner(Sink& sink) : sink_(sink) {}

  [[nodiscard]] Status run(std::string_view text) {
    text_ = text;
    if (!scan(text, false)) {
      if (error_) return std::unexpected(std::move(*error_));
      return {};
    }
    sink_.finish();
    return {};
  }

 private:
  // What the token before a caret is to it.
  enum class Before : std::uint8_t { Other, Operand, Exponent, Caret };

  std::size_t fail(std::string_view pattern, std::string_view quote) {
    error_ = translation(pattern, {quote});
    return kStopped;
  }
  // Fails at byte `at` of `part`, a part of the text being read.
  bool fail_at(std::string_view part, std::size_t at, std::string_view why) {
    const auto where = static_cast<std::size_t>(part.data() - text_.data()) + at;
    error_ = translation("LP text cannot be read at '{}': {}", {excerpt(text_, where), Whole{why}});
    return false;
  }

  [[nodiscard]] bool scan(std::string_view text, bool in_group);
  [[nodiscard]] bool symbol(std::string_view text, std::size_t i);
  [[nodiscard]] std::size_t number(std::string_view text, std::size_t i);
  [[nodiscard]] std::size_t name(std::string_view text, std::size_t i, std::size_t first);
  [[nodiscard]] std::size_t group(std::string_view text, std::size_t start);

  Sink& sink_;
  std::string_view text_;  // the whole text, which messages quote
  std::optional<ZelkModelError> error_;
  core::CancelPoll poll_;
  Before before_ = Before::Other;
  std::vector<const char*> opens_;  // the "(" not yet closed, innermost last
};

// The tokens of `text`; false when stopped, with `error_` set at a failure. The "(" opened in
// a square-bracket group close in it.
template <class Sink>
bool Scanner<Sink>::scan(std::string_view text, bool in_group) {
  const std::size_t base = opens_.size();
  for (std::size_t i = 0; i < text.size();) {
    // Tried in order of how common they are in files: blanks, signs, numbers, names.
    const char c = text[i];
    if (c == ' ') {
      ++i;
      continue;
    }
    if (c == '+' || c == '-') {
      if (!sink_.symbol(c == '+' ? LpTokenKind::Plus : LpTokenKind::Minus)) return false;
      before_ = Before::Other;
      ++i;
      continue;
    }
    // A unit of work per token other than a sign.
    if (poll_.cancelled()) {
      error_ = core::interrupted().error();
      return false;
    }
    if ((c >= '0' && c <= '9') || c == '.') {
      i = number(text, i);
      if (i == kStopped) return false;
      continue;
    }
    std::size_t first = 1;  // the bytes of a name's first letter
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
      if (c == '[' && !in_group) {
        i = group(text, i + 1);
        if (i == kStopped) return false;
        continue;
      }
      if (static_cast<unsigned char>(c) < 0x80 && kSymbols.find(c) != std::string_view::npos) {
        if (!symbol(text, i)) return false;
        ++i;
        continue;
      }
      // A name may start with a letter outside ASCII; anything else fails.
      const CodePoint cp = decode_front(text.substr(i));
      if (!translate::internal::is_alphabetic(cp.value)) {
        fail("Unexpected character: {}", translate::internal::encode(cp.value));
        return false;
      }
      first = cp.length;
    }
    i = name(text, i, first);
    if (i == kStopped) return false;
  }
  if (opens_.size() != base) {
    return fail_at(text, static_cast<std::size_t>(opens_.back() - text.data()),
                   "'(' is never closed");
  }
  return true;
}

// The symbol at `i`, one of `kSymbols`, fed to the sink.
template <class Sink>
bool Scanner<Sink>::symbol(std::string_view text, std::size_t i) {
  switch (text[i]) {
    case '*':
      before_ = Before::Other;
      return sink_.symbol(LpTokenKind::Star);
    case '^':
      if (before_ == Before::Other || before_ == Before::Exponent) {
        return fail_at(text, i, internal::kUnusableCaret);
      }
      before_ = Before::Caret;
      return sink_.symbol(LpTokenKind::Caret);
    case '(':
      opens_.push_back(text.data() + i);
      before_ = Before::Other;
      return sink_.symbol(LpTokenKind::LParen);
    case ')':
      // A "(" before `text` is one of an enclosing level, which a group cannot close.
      if (opens_.empty() || opens_.back() < text.data()) {
        return fail_at(text, i, "')' closes no '('");
      }
      opens_.pop_back();
      before_ = Before::Other;
      return sink_.symbol(LpTokenKind::RParen);
    case ']':
      return fail_at(text, i, "']' closes no '['");
    default:  // "[" in a square-bracket group, which its first "]" closes
      return fail_at(text, i, "'[' is never closed: a square-bracket group ends at its first ']'");
  }
}

// The number at `i`, fed to the sink; the position after it.
template <class Sink>
std::size_t Scanner<Sink>::number(std::string_view text, std::size_t i) {
  const std::string_view rest(text.data() + i, text.size() - i);
  std::optional<std::pair<std::size_t, double>> number = translate::internal::leading_decimal(rest);
  if (!number) {
    const std::size_t n = translate::internal::number_prefix_length(rest);
    const std::optional<double> value = translate::internal::parse_number(rest.substr(0, n));
    if (!value) return fail("Invalid number: {}", rest.substr(0, n));
    number.emplace(n, *value);
  }
  if (!sink_.number(number->second)) return kStopped;
  before_ = before_ == Before::Caret ? Before::Exponent : Before::Operand;
  return i + number->first;
}

// The name at `i`, whose first letter takes `first` bytes, fed to the sink; the position
// after it.
template <class Sink>
std::size_t Scanner<Sink>::name(std::string_view text, std::size_t i, std::size_t first) {
  const std::string_view rest(text.data() + i, text.size() - i);
  const std::size_t end = name_length(rest, first);
  if (end < rest.size() && is_bracket_or_point(rest[end])) {
    // Written on to the rest of the whole text: a square-bracket group's part ends at "]".
    const std::string_view to_end(rest.data(), text_.data() + text_.size() - rest.data());
    const std::string_view written = to_end.substr(0, written_name_length(to_end, end));
    using translate::internal::NameKind;
    const auto fault = translate::internal::lp_name_fault(NameKind::Variable, written);
    error_ = translate::internal::name_error("LP", NameKind::Variable, written, fault.value_or(""));
    return kStopped;
  }
  if (!sink_.name(std::string_view(rest.data(), end))) return kStopped;
  before_ = Before::Operand;
  return i + end;
}

// The group opened by the "[" before `start`: its tokens are fed to the sink and the
// position after the group (and after "/ 2" when it is halved) is returned.
template <class Sink>
std::size_t Scanner<Sink>::group(std::string_view text, std::size_t start) {
  const std::size_t close = text.find(']', start);
  if (close == std::string_view::npos) {
    (void)fail_at(text, start - 1, "'[' is never closed");
    return kStopped;
  }
  std::size_t next = close + 1;
  bool halved = false;
  const std::size_t slash = skip_white_space(text, next);
  if (slash < text.size() && text[slash] == '/') {
    const std::size_t two = skip_white_space(text, slash + 1);
    if (two < text.size() && text[two] == '2') {
      // "/ 20", "/ 2.5" or "/ 2e1" would read as "/ 2" times the rest of the number.
      if (!ends_number_two(text, two + 1)) {
        (void)fail_at(text, two, "after ']', '/' halves: the number 2 must stand alone");
        return kStopped;
      }
      halved = true;
      next = two + 1;
    }
  }
  if (!sink_.symbol(LpTokenKind::LParen)) return kStopped;
  if (halved && !(sink_.number(0.5) && sink_.symbol(LpTokenKind::Star) &&
                  sink_.symbol(LpTokenKind::LParen))) {
    return kStopped;
  }
  if (!scan(text.substr(start, close - start), true)) return kStopped;
  if (!sink_.symbol(LpTokenKind::RParen)) return kStopped;
  if (halved && !sink_.symbol(LpTokenKind::RParen)) return kStopped;
  before_ = Before::Other;
  return next;
}

}  // namespace

Result<std::optional<double>> internal::read_plain_sum(std::string_view text,
                                                       std::vector<LinearTerm>& terms,
                                                       NameTable& names) {
  SumSink sink(terms, names);
  if (Status ok = Scanner(sink).run(text); !ok) return std::unexpected(std::move(ok.error()));
  return sink.result();
}

bool internal::runs_into_bracket_or_point(std::string_view name) {
  if (name.empty()) return false;
  const std::size_t first = first_letter_length(name);
  if (first == 0) return false;
  const std::size_t end = name_length(name, first);
  return end < name.size() && is_bracket_or_point(name[end]);
}

Status internal::tokenize(std::string_view text, std::vector<Token>& out, NameTable& names) {
  TokenSink sink(out, names);
  return Scanner(sink).run(text);
}

std::vector<LpToken> internal::to_lp_tokens(std::span<const Token> tokens, const NameTable& names) {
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
