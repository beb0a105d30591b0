// The section state machine of the LP reader: one pass over the lines; each section's
// content is gathered as text and processed when the next header (or "END") arrives.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "model/lp/lp_internal.hpp"
#include "model/lp/lp_keywords_internal.hpp"
#include "model/name_rules.hpp"
#include "model/refusal.hpp"
#include "model/text_scan.hpp"
#include "zelkmodel/core/cancel.hpp"
#include "zelkmodel/translate/lp_reader.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::translate::lp::internal {
namespace {

using core::Bound;
using translate::internal::lp_name_fault;
using translate::internal::name_error;
using translate::internal::NameKind;
using translate::internal::translation;
using translate::internal::trim;
using translate::internal::Whole;
using types::Sense;

constexpr const char* kMultipleObjectives =
    "Multiple objectives found in LP file. Only a single objective is supported.";

// The first word of a header line: each ASCII letter of an upper-cased text comes from at
// most two bytes.
constexpr std::size_t kLongestWordBytes = 2 * kLpLongestHeaderWord;

// The length of the word at the front of `text`: up to the first white space.
std::size_t word_length(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      if (byte == ' ' || (byte >= '\t' && byte <= '\r')) break;
      ++i;
      continue;
    }
    const translate::internal::CodePoint cp = translate::internal::decode_front(text.substr(i));
    if (translate::internal::is_white_space(cp.value)) break;
    i += cp.length;
  }
  return i;
}

// A header line: its header and the content written after the header on the same line,
// which reads as the section's first line.
struct HeaderLine {
  LpHeader header;
  std::string_view content;
};

// Whether `line` starts with a header, alone or followed by white space; the longest such
// header is taken (GENERAL CONSTRAINTS before GENERAL). A header followed by a colon is a
// label, after blanks as without them: "end : y >= 2" is the row end, and "Max : z" an
// objective line whose label Max is dropped.
std::optional<HeaderLine> header_of(std::string_view line) {
  // A line starting with an ASCII character other than a header's first letter, in either
  // case, is content. (Some characters outside ASCII upper-case to I or S.)
  if (static_cast<unsigned char>(line[0]) < 0x80 &&
      !in_letter_mask(kLpHeaderFirstLetters, line[0])) {
    return std::nullopt;
  }
  const std::size_t first = word_length(line);
  if (first > kLongestWordBytes) return std::nullopt;
  const std::string upper = translate::internal::keyword_upper(line.substr(0, first));
  std::optional<HeaderLine> out;
  for (const LpHeader& h : kLpHeaders) {
    if (h.text == upper) {
      out = HeaderLine{h, trim(line.substr(first))};
      break;
    }
  }
  // A header of two words is written with one blank between them.
  if (first + 1 < line.size() && line[first] == ' ') {
    const std::string_view rest = line.substr(first + 1);
    const std::size_t second = word_length(rest);
    if (second != 0 && second <= kLongestWordBytes) {
      const std::string both =
          upper + ' ' + translate::internal::keyword_upper(rest.substr(0, second));
      for (const LpHeader& h : kLpHeaders) {
        if (h.text == both) {
          out = HeaderLine{h, trim(rest.substr(second))};
          break;
        }
      }
    }
  }
  if (out && out->content.starts_with(':')) return std::nullopt;
  return out;
}

// The pieces between the occurrences of `pattern`: at most `kMaxPieces` (more count, but
// are not kept).
constexpr std::size_t kMaxPieces = 3;
struct Pieces {
  std::array<std::string_view, kMaxPieces> piece;
  std::size_t count = 0;
};

Pieces split_all(std::string_view text, std::string_view pattern) {
  Pieces out;
  std::size_t start = 0;
  for (std::size_t at = text.find(pattern); at != std::string_view::npos;
       at = text.find(pattern, start)) {
    if (out.count < kMaxPieces) out.piece[out.count] = text.substr(start, at - start);
    ++out.count;
    start = at + pattern.size();
  }
  if (out.count < kMaxPieces) out.piece[out.count] = text.substr(start);
  ++out.count;
  return out;
}

// Whether `word` upper-cases to FREE. No character outside ASCII upper-cases to a text
// inside FREE, so only ASCII letters can match.
bool is_free(std::string_view word) {
  static constexpr std::string_view kFree = "free";
  return std::ranges::equal(word, kFree, [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

// Calls `f(piece)` for each trimmed, non-empty line of a section's text.
template <class F>
Status for_each_piece(std::string_view text, F&& f) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = trim(text.substr(start, end - start));
    if (!piece.empty()) {
      if (Status ok = f(piece); !ok) return ok;
    }
    start = end + 1;
  }
  return {};
}

// Room for `extra` more entries in `v`, growing at least geometrically: reserving exactly
// each section's growth would copy everything before it once per section.
template <class T>
void reserve_more(std::vector<T>& v, std::size_t extra) {
  const std::size_t needed = v.size() + extra;
  if (needed > v.capacity()) v.reserve(std::max(needed, 2 * v.capacity()));
}

// "invalid bounds with '{count}' parts, expected '2'" (or "'2' or '3'" when `most` is 3).
std::unexpected<ZelkModelError> bounds_parts_error(std::size_t count, std::size_t most,
                                                   std::string_view piece) {
  std::string number;
  types::append_integer(number, std::uint64_t{count});
  return std::unexpected(translation(most == 3
                                         ? "invalid bounds with '{}' parts, expected '2' or '3': {}"
                                         : "invalid bounds with '{}' parts, expected '2': {}",
                                     {Whole{number}, piece}));
}

std::unexpected<ZelkModelError> bound_value_error(std::string_view side, std::string_view piece) {
  return std::unexpected(
      translation("Invalid bound value '{}' in bounds line: {}", {trim(side), piece}));
}

// The number of a side, or nullopt when it is none.
LpBoundSide side_of(std::string_view text) {
  const std::optional<double> v = translate::internal::parse_number(trim(text));
  if (!v) return std::nullopt;
  return Bound::bounded(*v);
}

// A bounds line's change to its name's entry; they are applied a batch at a time, after the
// batch's names are entered together.
struct BoundsChange {
  enum class Sides : std::uint8_t { Both, Lower, Upper };
  std::string_view name;
  Sides sides;
  LpBoundSide lower;
  LpBoundSide upper;
};

class Parser {
 public:
  explicit Parser(bool evaluate_sums) : evaluate_sums_(evaluate_sums) {}
  [[nodiscard]] Result<ParsedText> run(std::string_view text);

 private:
  // Occurrence counts of the comparator spellings in the pending constraint.
  using Counts = decltype(ComparatorScan::count);

  [[nodiscard]] Status content_line(std::string_view line);
  void constraint_line(std::string_view line);
  [[nodiscard]] Status end_section();
  [[nodiscard]] Status process_objective();
  [[nodiscard]] Status process_constraints();
  [[nodiscard]] Status process_bounds();
  [[nodiscard]] Status bounds_piece(std::string_view piece);
  void apply_bounds_changes();
  void process_words(bool NameInfo::* declared);
  [[nodiscard]] Status comment_line(std::string_view line);
  void grow_info() { out_.info.resize(out_.names.size()); }

  static constexpr std::size_t kBatch = 64;

  // Reads a side: evaluated when sums are and it is a plain one, else as tokens; fails as
  // the tokenizer does.
  [[nodiscard]] Result<Side> read_side(std::string_view text);

  bool evaluate_sums_;
  ParsedText out_;
  std::vector<BoundsChange> bounds_changes_;  // waiting for their names to be entered
  std::vector<std::string_view> words_;       // scratch
  LpSection section_ = LpSection::None;
  Sense section_sense_ = Sense::Minimize;
  std::string text_;     // the section text
  std::string pending_;  // a constraint still waiting for its comparator
  Counts pending_counts_{};
  bool objective_colon_seen_ = false;
  bool objective_stored_ = false;
  std::optional<ZelkModelError> error_;
  core::CancelPoll poll_;  // a unit of work is about a token: 16 bytes of text
};

Status Parser::comment_line(std::string_view line) {
  if (translate::internal::keyword_upper(line).find("PROBLEM NAME") == std::string::npos) {
    return {};
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return {};  // names nothing
  const std::string_view rest = line.substr(colon + 1);
  const std::string_view name = trim(rest.substr(0, rest.find(':')));
  if (const auto fault = lp_name_fault(NameKind::Model, name)) {
    return std::unexpected(name_error("LP", NameKind::Model, name, *fault));
  }
  out_.problem_name = std::string(name);
  return {};
}

void Parser::constraint_line(std::string_view line) {
  Counts counts = pending_counts_;
  const ComparatorScan scan = scan_comparators(line);
  for (std::size_t k = 0; k < kComparators.size(); ++k) counts[k] += scan.count[k];
  std::optional<std::size_t> chosen;
  for (std::size_t k = 0; k < kComparators.size() && !chosen; ++k) {
    if (counts[k] != 0) chosen = k;
  }
  if (chosen && counts[*chosen] == 1) {
    text_ += '\n';
    text_ += pending_;
    text_ += ' ';
    text_ += line;
    pending_.clear();
    pending_counts_ = {};
  } else {
    pending_ += ' ';
    pending_ += line;
    pending_counts_ = counts;
  }
}

Status Parser::content_line(std::string_view line) {
  switch (section_) {
    case LpSection::None:
      return std::unexpected(translation("Unexpected content before first section: {}", {line}));
    case LpSection::End:
      return {};
    case LpSection::Objective: {
      if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
        if (objective_colon_seen_) return std::unexpected(translation(kMultipleObjectives));
        objective_colon_seen_ = true;
        line = line.substr(colon + 1);
      }
      text_ += ' ';
      text_ += line;
      return {};
    }
    case LpSection::Constraints:
      constraint_line(line);
      return {};
    case LpSection::Bounds:
      text_ += '\n';
      text_ += line;
      return {};
    case LpSection::Generals:
    case LpSection::Binaries:
      text_ += ' ';
      text_ += line;
      return {};
    case LpSection::Unsupported:
      return std::unexpected(translation("Unsupported section '{}'", {line}));
  }
  return {};
}

Result<Side> Parser::read_side(std::string_view text) {
  Side side{};
  if (evaluate_sums_) {
    side.begin = static_cast<std::uint32_t>(out_.terms.size());
    Result<std::optional<double>> constant = read_plain_sum(text, out_.terms, out_.names);
    if (!constant) return std::unexpected(std::move(constant.error()));
    if (*constant) {
      side.evaluated = true;
      side.constant = **constant;
      side.end = static_cast<std::uint32_t>(out_.terms.size());
    }
  }
  if (!side.evaluated) {
    side.begin = static_cast<std::uint32_t>(out_.tokens.size());
    if (Status ok = tokenize(text, out_.tokens, out_.names); !ok) {
      return std::unexpected(std::move(ok.error()));
    }
    side.end = static_cast<std::uint32_t>(out_.tokens.size());
  }
  grow_info();
  return side;
}

Status Parser::process_objective() {
  if (objective_stored_) return std::unexpected(translation(kMultipleObjectives));
  Result<Side> side = read_side(text_);
  if (!side) return std::unexpected(std::move(side.error()));
  out_.objective = *side;
  out_.sense = section_sense_;
  objective_stored_ = true;
  return {};
}

Status Parser::process_constraints() {
  // A term takes several bytes, and the text holds a line per constraint: guesses that spare
  // regrowing the lists.
  (evaluate_sums_ ? reserve_more(out_.terms, text_.size() / 8)
                  : reserve_more(out_.tokens, text_.size() / 4));
  reserve_more(out_.constraints, static_cast<std::size_t>(std::ranges::count(text_, '\n')));
  return for_each_piece(text_, [&](std::string_view piece) -> Status {
    if (poll_.cancelled(1 + piece.size() / 16)) return core::interrupted();
    ConstraintRecord record{};
    std::string_view rest = piece;
    if (const std::size_t colon = piece.find(':'); colon != std::string_view::npos) {
      const std::string_view name = trim(piece.substr(0, colon));
      if (const auto fault = lp_name_fault(NameKind::Constraint, name)) {
        return std::unexpected(name_error("LP", NameKind::Constraint, name, *fault));
      }
      record.name = std::string(name);
      rest = trim(piece.substr(colon + 1));
    }
    const ComparatorScan scan = scan_comparators(rest);
    std::size_t k = 0;
    while (k < kComparators.size() && scan.first[k] == std::string_view::npos) ++k;
    const std::size_t at = k < kComparators.size() ? scan.first[k] : std::string_view::npos;
    if (at == std::string_view::npos) {
      return std::unexpected(
          translation("No comparison operator found in constraint: {}", {piece}));
    }
    Result<Side> lhs = read_side(rest.substr(0, at));
    if (!lhs) return std::unexpected(std::move(lhs.error()));
    record.lhs = *lhs;
    const std::string_view rhs = rest.substr(at + kComparators[k].text.size());
    const std::optional<double> value = translate::internal::parse_number(trim(rhs));
    if (!value) {
      return std::unexpected(
          translation("Invalid RHS value '{}' for constraint '{}'", {rhs, piece}));
    }
    record.comparator = kComparators[k].comparator;
    record.rhs = *value;
    out_.constraints.push_back(std::move(record));
    return {};
  });
}

void Parser::apply_bounds_changes() {
  std::array<std::string_view, kBatch> names;
  std::array<std::uint32_t, kBatch> ids;
  for (std::size_t k = 0; k < bounds_changes_.size(); ++k) names[k] = bounds_changes_[k].name;
  out_.names.intern_all(std::span(names).first(bounds_changes_.size()),
                        std::span(ids).first(bounds_changes_.size()));
  grow_info();
  for (std::size_t k = 0; k < bounds_changes_.size(); ++k) {
    const BoundsChange& c = bounds_changes_[k];
    NameInfo& info = out_.info[ids[k]];
    info.has_bounds = true;
    if (c.sides != BoundsChange::Sides::Upper) info.bounds.first = c.lower;
    if (c.sides != BoundsChange::Sides::Lower) info.bounds.second = c.upper;
  }
  bounds_changes_.clear();
}

// A bounds line sets a bound or is refused: a side that is no number would leave the
// variable with bounds the text does not give.
Status Parser::bounds_piece(std::string_view piece) {
  using Sides = BoundsChange::Sides;
  const auto change = [&](std::string_view name, Sides sides, LpBoundSide lower,
                          LpBoundSide upper) {
    bounds_changes_.push_back({name, sides, lower, upper});
    if (bounds_changes_.size() == kBatch) apply_bounds_changes();
  };
  translate::internal::leading_words(piece, 2, words_);
  // "x free", and nothing after it (the piece is trimmed).
  if (words_.size() == 2 && is_free(words_[1]) &&
      words_[1].data() + words_[1].size() == piece.data() + piece.size()) {
    change(words_[0], Sides::Both, Bound::unbounded(), Bound::unbounded());
    return {};
  }
  Pieces parts;
  std::string_view op;
  for (const std::string_view o : {"<=", ">=", "="}) {
    if (piece.find(o) == std::string_view::npos) continue;
    op = o;
    parts = split_all(piece, o);
    break;
  }
  if (op.empty()) {
    return std::unexpected(translation("unexpected bounds entry: {}", {piece}));
  }
  const std::size_t most = op == "<=" ? 3 : 2;
  if (parts.count > most) return bounds_parts_error(parts.count, most, piece);
  // The number after the name, and in a line of three parts the one before it.
  const bool two = parts.count == 2;
  const std::string_view after_text = parts.piece[two ? 1 : 2];
  const LpBoundSide after = side_of(after_text);
  // Number first ("-3 <= x"): the number stands for the name, which building refuses.
  if (!after && (!two || !side_of(parts.piece[0]))) return bound_value_error(after_text, piece);
  const LpBoundSide before = two ? std::nullopt : side_of(parts.piece[0]);
  if (!two && !before) return bound_value_error(parts.piece[0], piece);
  const std::string_view name = trim(parts.piece[two ? 0 : 1]);
  if (!two) {
    change(name, Sides::Both, before, after);
  } else if (op == "<=") {
    change(name, Sides::Upper, std::nullopt, after);
  } else if (op == ">=") {
    change(name, Sides::Lower, after, std::nullopt);
  } else {
    change(name, Sides::Both, after, after);
  }
  return {};
}

Status Parser::process_bounds() {
  Status ok = for_each_piece(text_, [&](std::string_view piece) -> Status {
    if (poll_.cancelled(1 + piece.size() / 16)) return core::interrupted();
    return bounds_piece(piece);
  });
  if (ok) apply_bounds_changes();
  return ok;
}

void Parser::process_words(bool NameInfo::* declared) {
  const std::vector<std::string_view> words = translate::internal::split_words(text_);
  std::vector<std::uint32_t> ids(words.size());
  out_.names.intern_all(words, ids);
  grow_info();
  for (const std::uint32_t id : ids) out_.info[id].*declared = true;
}

Status Parser::end_section() {
  // A constraint still waiting for its comparator is a piece of its own: joined to the one
  // before, its text would be blamed on that one.
  if (!pending_.empty()) {
    text_ += '\n';
    text_ += pending_;
  }
  pending_.clear();
  pending_counts_ = {};
  Status ok;
  if (!trim(text_).empty()) {
    switch (section_) {
      case LpSection::Objective:
        ok = process_objective();
        break;
      case LpSection::Constraints:
        ok = process_constraints();
        break;
      case LpSection::Bounds:
        ok = process_bounds();
        break;
      case LpSection::Generals:
        process_words(&NameInfo::general);
        break;
      case LpSection::Binaries:
        process_words(&NameInfo::binary);
        break;
      case LpSection::None:
      case LpSection::End:
      case LpSection::Unsupported:
        break;
    }
  }
  text_.clear();
  return ok;
}

Result<ParsedText> Parser::run(std::string_view text) {
  out_.budget = product_budget(text.size());
  bool ended = false;
  translate::internal::for_each_line(text, [&](std::string_view raw) {
    if (poll_.cancelled(1 + raw.size() / 16)) error_ = core::interrupted().error();
    if (error_) return false;
    std::string_view line = trim(raw);
    if (line.empty()) return true;
    if (line.front() == '\\') {
      if (Status ok = comment_line(line); !ok) error_ = std::move(ok.error());
      return !error_;
    }
    line = trim(line.substr(0, line.find('\\')));
    if (line.empty()) return true;
    const std::optional<HeaderLine> header = header_of(line);
    Status ok;
    if (header && header->header.section == LpSection::End && !header->content.empty()) {
      // Nothing follows End on its line: "end - 2" may continue an objective, and stopping
      // there would drop the rest.
      ok = std::unexpected(translation("Unexpected content after End: {}", {line}));
    } else if (!header) {
      ok = content_line(line);
    } else {
      ok = end_section();
      if (ok && header->header.section == LpSection::End) ended = true;
      section_ = header->header.section;
      section_sense_ = header->header.sense;
      if (section_ == LpSection::Objective && !objective_stored_) out_.sense = section_sense_;
      if (ok && !header->content.empty()) ok = content_line(header->content);
    }
    if (!ok) error_ = std::move(ok.error());
    return !error_ && !ended;
  });
  if (error_) return std::unexpected(std::move(*error_));
  // A constraint still waiting for its comparator is rest too: without End nothing would
  // process it, and the text would read as the model without it.
  if (!ended && !trim(pending_).empty()) {
    if (!text_.empty()) text_ += '\n';
    text_ += pending_;
  }
  if (!ended && !trim(text_).empty()) {
    return std::unexpected(translation("unexpected rest in LP file: {}", {text_}));
  }
  // A text cut right after a header holds no rest, yet it would read as the smaller model
  // before the cut: the bounds and types of the sections cut off lost without a word. A text
  // without any header (blanks and comments only) is the empty model.
  if (!ended && section_ != LpSection::None) {
    return std::unexpected(translation("LP text ends before End"));
  }
  return std::move(out_);
}

}  // namespace

ComparatorScan scan_comparators(std::string_view text) {
  ComparatorScan out;
  out.first.fill(std::string_view::npos);
  const auto met = [&](ComparatorSpelling spelling, std::size_t at) {
    const auto k = static_cast<std::size_t>(spelling);
    if (out.count[k]++ == 0) out.first[k] = at;
  };
  std::size_t run = 0;  // consecutive "=": a run of n holds n / 2 non-overlapping "=="
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Eight bytes at a time while none of them lies in "<=>?" (0x3C to 0x3F).
    if (run == 0) {
      while (text.size() - i >= 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        const std::uint64_t v = (word & 0xFCFCFCFCFCFCFCFCULL) ^ 0x3C3C3C3C3C3C3C3CULL;
        if (((v - 0x0101010101010101ULL) & ~v & 0x8080808080808080ULL) != 0) break;
        i += 8;
      }
      if (i == text.size()) break;
    }
    const char c = text[i];
    if (c == '=') {
      if (++run % 2 == 0) met(ComparatorSpelling::EqualEqual, i - 1);
      met(ComparatorSpelling::Equal, i);
      continue;
    }
    run = 0;
    if (c != '<' && c != '>') continue;
    const bool less = c == '<';
    if (i + 1 < text.size() && text[i + 1] == '=') {
      met(less ? ComparatorSpelling::LessEqual : ComparatorSpelling::GreaterEqual, i);
    }
    met(less ? ComparatorSpelling::Less : ComparatorSpelling::Greater, i);
  }
  return out;
}

Result<ParsedText> parse(std::string_view text, bool evaluate_sums) {
  return Parser(evaluate_sums).run(text);
}

}  // namespace zelkmodel::translate::lp::internal

namespace zelkmodel::translate::lp::reader {

Result<ParsedLp> parse(std::string_view text) {
  Result<internal::ParsedText> parsed = internal::parse(text, false);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  internal::ParsedText& p = *parsed;
  ParsedLp out;
  // Read without evaluating, every side is tokens.
  const auto tokens = [&](const internal::Side& side) {
    return internal::to_lp_tokens(std::span(p.tokens).subspan(side.begin, side.end - side.begin),
                                  p.names);
  };
  out.objective = tokens(p.objective);
  for (internal::ConstraintRecord& c : p.constraints) {
    out.constraints.push_back({std::move(c.name), tokens(c.lhs), c.comparator, c.rhs});
  }
  out.problem_name = std::move(p.problem_name);
  out.sense = p.sense;
  for (std::uint32_t id = 0; id < p.info.size(); ++id) {
    const internal::NameInfo& info = p.info[id];
    const std::string name(p.names.name(id));
    if (info.has_bounds) out.bounds.emplace(name, info.bounds);
    if (info.general) out.generals.insert(name);
    if (info.binary) out.binaries.insert(name);
  }
  out.variables = p.names.take_names();
  return out;
}

}  // namespace zelkmodel::translate::lp::reader
