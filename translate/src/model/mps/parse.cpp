// The section state machine of the MPS reader: one pass over the lines, names interned in
// hash tables, coefficients kept once per (column, row) pair.
#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "model/interning.hpp"
#include "model/name_rules.hpp"
#include "model/refusal.hpp"
#include "model/text_scan.hpp"
#include "zelkmodel/core/cancel.hpp"
#include "zelkmodel/translate/mps_reader.hpp"

namespace zelkmodel::translate::mps::reader {
namespace {

using core::Bound;
using core::Bounds;
using internal::refuse;
using internal::Whole;
using types::Sense;

enum class Section : std::uint8_t {
  None,
  Name,
  ObjSense,
  Rows,
  Columns,
  Rhs,
  Bounds,
  QuadObj,
  QcMatrix,
  EndData,
  Unsupported
};

// One field more than any data line takes, so that a line with a field too many shows.
constexpr std::size_t kMaxFields = 6;

// The kinds of line, by the fields they take.
enum class Line : std::uint8_t {
  BeforeSections,  // a data line before the first section
  InName,          // a data line of the NAME section
  Sense,
  Row,
  Entries,  // a COLUMNS line of a column
  Marker,   // a COLUMNS line of an INTORG or INTEND marker
  Rhs,
  Bound,              // a BOUNDS line, before its type is read
  BoundWithValue,     // LO, UP, FX, LI, UI
  BoundWithoutValue,  // FR, MI, PL, BV
  Quadratic,          // QUADOBJ and QCMATRIX
  // Header lines, by their word.
  NameHeader,   // NAME and the model's name
  SenseHeader,  // OBJSENSE, alone or with the sense
  RowHeader,    // QCMATRIX and its row
  Header,       // any other section word, which stands alone
};

// A refusal's text: `before`, the bound type on BOUNDS lines, `after`, then the line unless
// the text says all.
struct Refusal {
  std::string_view before;
  std::string_view after = ": ";
  bool quotes_line = true;
};

// The field counts a kind of line takes, and the refusals of the other counts.
struct FieldCounts {
  Line line;
  std::size_t least;  // a line of fewer fields is refused with `few`
  unsigned taken;     // bit k: k fields (bit kMaxFields: that many or more); else `other`
  Refusal few;
  Refusal other;
};

constexpr unsigned counts(std::initializer_list<std::size_t> numbers) {
  unsigned bits = 0;
  for (const std::size_t n : numbers) bits |= 1U << n;
  return bits;
}
constexpr unsigned kThreeOrMore = counts({3, 4, 5, kMaxFields});
constexpr unsigned kOneOrMore = counts({1, 2}) | kThreeOrMore;

// How many fields each kind of line takes, in one place. A data line of another count is
// refused: read in part, a line whose fields were cut off, shifted or run together (two rows
// or two entries on one line) would give another model. A section word that stands alone
// followed by fields starts a data line (in free format a column may be named RANGES).
constexpr FieldCounts kFieldCounts[] = {
    {Line::BeforeSections, 1, 0, {}, {"Unexpected content before first section"}},
    {Line::InName, 1, 0, {}, {"Unexpected content in NAME section"}},
    {Line::Sense, 1, counts({1}), {}, {"Unexpected sense"}},
    {Line::Row, 2, counts({2}), {"Invalid ROWS line"}, {"Invalid ROWS line (not 2 fields)"}},
    {Line::Entries,
     3,
     counts({3, 5}),
     {"Invalid COLUMNS line"},
     {"Invalid COLUMNS line (not 3 or 5 fields)"}},
    // Readers of other tools ignore what follows a marker's third field, as this one does.
    {Line::Marker, 3, kThreeOrMore, {"Invalid COLUMNS line"}, {}},
    {Line::Rhs, 3, counts({3, 5}), {"Invalid RHS line"}, {"Invalid RHS line (not 3 or 5 fields)"}},
    // Type, set and column come first; the type tells the rest.
    {Line::Bound, 3, kThreeOrMore, {"Invalid BOUNDS line"}, {}},
    {Line::BoundWithValue,
     4,
     counts({4}),
     {"Missing value for ", " bound: "},
     {"Invalid BOUNDS line (not 4 fields for ", "): "}},
    // Files write a value on these types too; it says nothing.
    {Line::BoundWithoutValue,
     3,
     counts({3, 4}),
     {"Invalid BOUNDS line"},
     {"Invalid BOUNDS line (not 3 or 4 fields for ", "): "}},
    {Line::Quadratic,
     3,
     counts({3}),
     {"Invalid quadratic line (expected 3 parts)"},
     {"Invalid quadratic line (expected 3 parts)"}},
    // Fixed-format files may write a name with blanks: its first word is the name.
    {Line::NameHeader, 1, kOneOrMore, {}, {}},
    // What follows the word is a data line of the section.
    {Line::SenseHeader, 1, kOneOrMore, {}, {}},
    {Line::RowHeader,
     2,
     counts({2}),
     {"QCMATRIX section requires constraint name", "", false},
     {"Invalid QCMATRIX line (not 2 fields)"}},
    {Line::Header, 1, counts({1}), {}, {}},
};

constexpr bool rows_in_line_order() {
  for (std::size_t k = 0; k < std::size(kFieldCounts); ++k) {
    if (static_cast<std::size_t>(kFieldCounts[k].line) != k) return false;
  }
  return std::size(kFieldCounts) == static_cast<std::size_t>(Line::Header) + 1;
}
static_assert(rows_in_line_order(), "one row per kind of line, in the order of Line");

// The refusal of a line of `kind` with `num_fields` fields, which it does not take.
[[gnu::cold, gnu::noinline]] Status refuse_fields(Line kind, std::size_t num_fields,
                                                  std::string_view line, std::string_view type) {
  const FieldCounts& rule = kFieldCounts[static_cast<std::size_t>(kind)];
  const Refusal& refusal = num_fields < rule.least ? rule.few : rule.other;
  const Whole before{refusal.before};
  const Whole after{refusal.after};
  if (!refusal.quotes_line) return refuse("{}{}{}", {before, Whole{type}, after});
  return refuse("{}{}{}{}", {before, Whole{type}, after, line});
}

// Whether a line of `kind` takes `num_fields` fields (at most kMaxFields counted).
[[gnu::always_inline]] inline bool takes(Line kind, std::size_t num_fields) {
  const unsigned taken = kFieldCounts[static_cast<std::size_t>(kind)].taken;
  return ((taken >> std::min(num_fields, kMaxFields)) & 1U) != 0;
}

// Refuses a line of `kind` with `num_fields` fields unless the kind takes that many; `type`
// is the bound type of a BOUNDS line. Inlined: a bit test on every line.
[[gnu::always_inline]] inline Status check_fields(Line kind, std::size_t num_fields,
                                                  std::string_view line,
                                                  std::string_view type = {}) {
  if (takes(kind, num_fields)) [[likely]]
    return {};
  return refuse_fields(kind, num_fields, line, type);
}

// A section word, the section it opens and the kind of line it starts. A word that stands
// alone heads its section only so: followed by fields, its line is a data line of the section
// in force. The other words take what their line's row allows, and are refused at other
// counts.
struct HeaderWord {
  std::string_view word;
  Section section;
  Line line;
  bool stands_alone;
};

// RANGES and the words after it name sections this dialect does not read: a file using them
// is refused rather than read as another model.
constexpr HeaderWord kHeaderWords[] = {
    {"NAME", Section::Name, Line::NameHeader, false},
    {"OBJSENSE", Section::ObjSense, Line::SenseHeader, false},
    {"QCMATRIX", Section::QcMatrix, Line::RowHeader, false},
    {"ROWS", Section::Rows, Line::Header, true},
    {"COLUMNS", Section::Columns, Line::Header, true},
    {"RHS", Section::Rhs, Line::Header, true},
    {"BOUND", Section::Bounds, Line::Header, true},
    {"BOUNDS", Section::Bounds, Line::Header, true},
    {"QUADOBJ", Section::QuadObj, Line::Header, true},
    {"ENDATA", Section::EndData, Line::Header, true},
    {"RANGES", Section::Unsupported, Line::Header, true},
    {"QSECTION", Section::Unsupported, Line::Header, true},
    {"QMATRIX", Section::Unsupported, Line::Header, true},
    {"SOS", Section::Unsupported, Line::Header, true},
    {"CSECTION", Section::Unsupported, Line::Header, true},
    {"INDICATORS", Section::Unsupported, Line::Header, true},
    {"GENCONS", Section::Unsupported, Line::Header, true},
    {"OBJNAME", Section::Unsupported, Line::Header, true},
};

// The longest section word, in bytes: each ASCII letter of an upper-cased text comes from at
// most two bytes.
constexpr std::size_t kLongestHeaderBytes =
    2 * std::ranges::max(kHeaderWords, {}, [](const HeaderWord& h) {
          return h.word.size();
        }).word.size();

// Whether `c` is the first letter of a section word, in either case. A line starting with a
// byte outside ASCII is data, though two characters upper-case to I and S.
constexpr bool starts_section_word(char c) {
  const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return std::ranges::any_of(kHeaderWords, [&](const HeaderWord& h) { return h.word[0] == upper; });
}

// Everything the lines say about one row name, declared or not.
struct RowInfo {
  std::optional<char> type;  // from ROWS, upper-case
  std::optional<double> rhs;
  std::vector<MpsQuadraticTerm> quadratic;
};

constexpr std::uint32_t kDropped = UINT32_MAX;

struct Coefficient {
  std::uint32_t column;
  std::uint32_t row;
  double value;
};

class Parser {
 public:
  [[nodiscard]] Result<ParsedMps> run(std::string_view text);

 private:
  [[nodiscard]] Result<bool> header(std::string_view line);
  [[nodiscard]] Result<bool> name_header();
  [[nodiscard]] Result<bool> sense_header(std::string_view line);
  [[nodiscard]] Status data(std::string_view line);
  [[nodiscard]] Status objsense_line(std::string_view line, std::size_t num_fields);
  [[nodiscard]] Status rows_line(std::string_view line);
  // Inlined into the line loop: the most frequent line of a file.
  [[nodiscard, gnu::always_inline]] inline Status columns_line(std::string_view line);
  [[nodiscard]] Status rhs_line(std::string_view line);
  [[nodiscard]] Status rhs(std::string_view row_name, std::string_view value);
  [[nodiscard]] Status bounds_line(std::string_view line);
  [[nodiscard]] Result<double> bound_value(const std::string& type, bool needs_value,
                                           std::string_view line) const;
  [[nodiscard]] static Status same_set(std::optional<std::string_view>& first, std::string_view set,
                                       std::string_view section);
  [[nodiscard]] Status check_rhs_and_qcmatrix_rows() const;
  [[nodiscard]] Status coefficient(std::uint32_t column, std::string_view row,
                                   std::string_view value);
  void enter_coefficients();
  void merge_repeated_pairs();
  void finish_columns();
  [[nodiscard]] Result<std::uint32_t> objective_row() const;
  [[nodiscard]] Status distribute_coefficients(std::uint32_t objective);
  [[nodiscard]] Result<ParsedMps> finish();
  std::uint32_t row(std::string_view name);
  std::uint32_t column(std::string_view name);

  ParsedMps out_;
  Section section_ = Section::None;
  // The sense word of the OBJSENSE header line in force, which settles the sense.
  std::optional<std::string_view> header_sense_;
  bool integer_mode_ = false;
  std::uint32_t qc_row_ = 0;
  std::vector<std::string_view> fields_;
  std::string_view unsupported_;  // the header word of the unsupported section in force
  // The set names of the first RHS and BOUNDS lines: a file may hold several sets, of which
  // a model takes one.
  std::optional<std::string_view> rhs_set_;
  std::optional<std::string_view> bounds_set_;
  std::vector<bool> lower_given_;     // by column: a BOUNDS line set its lower bound
  std::vector<bool> integer_bounds_;  // by column: an LI or UI line named it

  internal::NameTable row_names_;
  std::vector<RowInfo> rows_;            // by row id
  std::vector<std::uint32_t> declared_;  // rows in the order of their first ROWS line

  internal::NameTable column_names_;  // names of `out_.columns`, filled in at the end
  std::string_view last_column_;      // the name of `last_column_id_`: lines repeat a column
  std::uint32_t last_column_id_ = 0;
  std::vector<Coefficient> coefficients_;  // in file order, repeated pairs included

  // Coefficients read but not yet entered: entering them a batch at a time lets the tables
  // fetch their lines together.
  static constexpr std::size_t kPending = 64;
  std::array<std::string_view, kPending> pending_rows_;
  std::array<Coefficient, kPending> pending_;
  std::size_t num_pending_ = 0;
};

std::uint32_t Parser::row(std::string_view name) {
  const std::uint32_t id = row_names_.intern(name).first;
  rows_.resize(row_names_.size());
  return id;
}

std::uint32_t Parser::column(std::string_view name) {
  if (!last_column_.empty() && name == last_column_) return last_column_id_;
  const auto [id, fresh] = column_names_.intern(name);
  if (fresh) out_.columns.emplace_back();
  last_column_ = name;
  last_column_id_ = id;
  return id;
}

// Whether `line` is a header; switches the section when it is.
Result<bool> Parser::header(std::string_view line) {
  const std::string_view first = fields_[0];
  if (first.size() > kLongestHeaderBytes || !starts_section_word(first[0])) return false;
  const std::string word = internal::keyword_upper(first);
  const auto* const h = std::ranges::find(kHeaderWords, word, &HeaderWord::word);
  if (h == std::end(kHeaderWords)) return false;
  if (!takes(h->line, fields_.size())) {
    if (h->stands_alone) return false;
    return std::unexpected(refuse_fields(h->line, fields_.size(), line, {}).error());
  }
  section_ = h->section;
  switch (h->section) {
    case Section::Name:
      return name_header();
    case Section::ObjSense:
      return sense_header(line);
    case Section::QcMatrix:
      qc_row_ = row(fields_[1]);
      break;
    case Section::Unsupported:
      unsupported_ = h->word;
      break;
    default:
      break;
  }
  return true;
}

// A NAME line's second field names the model.
Result<bool> Parser::name_header() {
  if (fields_.size() >= 2) {
    if (const auto fault = internal::mps_name_fault(internal::NameKind::Model, fields_[1])) {
      return std::unexpected(
          internal::name_error("MPS", internal::NameKind::Model, fields_[1], *fault));
    }
    out_.name = std::string(fields_[1]);
  }
  return true;
}

// What follows OBJSENSE on its line is read as a data line of the section, and settles the
// sense.
Result<bool> Parser::sense_header(std::string_view line) {
  header_sense_.reset();
  if (fields_.size() >= 2) {
    const std::string_view rest = internal::trim(line.substr(fields_[0].size()));
    if (Status ok = objsense_line(rest, fields_.size() - 1); !ok) {
      return std::unexpected(std::move(ok.error()));
    }
    header_sense_ = rest;
  }
  return true;
}

Status Parser::objsense_line(std::string_view line, std::size_t num_fields) {
  if (Status ok = check_fields(Line::Sense, num_fields, line); !ok) return ok;
  const std::string upper = internal::keyword_upper(line);
  Sense sense;
  if (upper == "MAX" || upper == "MAXIMIZE") {
    sense = Sense::Maximize;
  } else if (upper == "MIN" || upper == "MINIMIZE") {
    sense = Sense::Minimize;
  } else {
    return refuse("Unexpected sense: {}", {line});
  }
  // After the header's word a line may repeat the sense; one that names the other sense is
  // refused, since readers differ on which of the two a model takes.
  if (header_sense_ && sense != out_.sense) {
    return refuse("Sense contradicts the OBJSENSE header's '{}': {}", {*header_sense_, line});
  }
  out_.sense = sense;
  return {};
}

Status Parser::rows_line(std::string_view line) {
  if (Status ok = check_fields(Line::Row, fields_.size(), line); !ok) return ok;
  // The type is the first character of the first field, in either case.
  const internal::CodePoint first = internal::decode_front(fields_[0]);
  const char upper = first.value < 0x80 ? static_cast<char>(first.value & ~0x20U) : '\0';
  if (upper == '\0' || std::string_view("NLGE").find(upper) == std::string_view::npos) {
    return refuse("Invalid row type '{}'", {fields_[0].substr(0, first.length)});
  }
  if (const auto fault = internal::mps_name_fault(internal::NameKind::Constraint, fields_[1])) {
    return std::unexpected(
        internal::name_error("MPS", internal::NameKind::Constraint, fields_[1], *fault));
  }
  const std::uint32_t r = row(fields_[1]);
  // A second declaration would replace the first row, and the model would lose it.
  if (rows_[r].type) return refuse("Duplicate row name '{}'", {fields_[1]});
  declared_.push_back(r);
  rows_[r].type = upper;
  return {};
}

Status Parser::coefficient(std::uint32_t col, std::string_view row_name, std::string_view value) {
  const std::optional<double> v = internal::parse_number(value);
  if (!v) return refuse("Invalid coefficient: {}", {value});
  pending_rows_[num_pending_] = row_name;
  pending_[num_pending_++] = {col, 0, *v};
  if (num_pending_ == kPending) enter_coefficients();
  return {};
}

void Parser::enter_coefficients() {
  std::array<std::uint32_t, kPending> ids;
  row_names_.intern_all(std::span(pending_rows_).first(num_pending_),
                        std::span(ids).first(num_pending_));
  rows_.resize(row_names_.size());
  for (std::size_t k = 0; k < num_pending_; ++k) {
    pending_[k].row = ids[k];
    coefficients_.push_back(pending_[k]);
  }
  num_pending_ = 0;
}

// A repeated (column, row) pair keeps its first place and takes the last value; the later
// ones are marked dropped (row kDropped). The coefficients are visited column by column in
// file order (a stable counting sort), each column's rows marked in a table by row.
void Parser::merge_repeated_pairs() {
  std::vector<std::uint32_t> start(out_.columns.size() + 1, 0);
  for (const Coefficient& c : coefficients_) ++start[c.column + 1];
  for (std::size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
  std::vector<std::uint32_t> by_column(coefficients_.size());
  for (std::uint32_t k = 0; k < coefficients_.size(); ++k) {
    by_column[start[coefficients_[k].column]++] = k;
  }
  std::vector<std::uint32_t> seen_in(rows_.size(), UINT32_MAX);  // by row: the last column
  std::vector<std::uint32_t> first(rows_.size());                // by row: its coefficient
  for (const std::uint32_t k : by_column) {
    Coefficient& c = coefficients_[k];
    if (seen_in[c.row] == c.column) {
      coefficients_[first[c.row]].value = c.value;
      c.row = kDropped;
    } else {
      seen_in[c.row] = c.column;
      first[c.row] = k;
    }
  }
}

Status Parser::columns_line(std::string_view line) {
  const bool marker = fields_.size() >= 2 && internal::is_marker_word(fields_[1]);
  if (Status ok = check_fields(marker ? Line::Marker : Line::Entries, fields_.size(), line); !ok) {
    return ok;
  }
  if (marker) {
    if (fields_[2].find("INTORG") != std::string_view::npos) {
      integer_mode_ = true;
    } else if (fields_[2].find("INTEND") != std::string_view::npos) {
      integer_mode_ = false;
    } else {
      return refuse("Unsupported MARKER line: {}", {line});
    }
    return {};
  }
  const std::uint32_t col = column(fields_[0]);
  if (integer_mode_) out_.columns[col].integer = true;
  if (Status ok = coefficient(col, fields_[1], fields_[2]); !ok) return ok;
  if (fields_.size() == 5) return coefficient(col, fields_[3], fields_[4]);
  return {};
}

Status Parser::rhs(std::string_view row_name, std::string_view value) {
  const std::optional<double> v = internal::parse_number(value);
  if (!v) return refuse("Invalid RHS value: {}", {value});
  rows_[row(row_name)].rhs = *v;
  return {};
}

// Records the set name of a section's first line; a line of another set is refused, since
// it would replace the first set's values or add to them.
Status Parser::same_set(std::optional<std::string_view>& first, std::string_view set,
                        std::string_view section) {
  if (!first) first = set;
  if (set == *first) return {};
  return refuse("More than one {} set ('{}', '{}'): a model holds one",
                {Whole{section}, *first, set});
}

// The first field names the RHS set.
Status Parser::rhs_line(std::string_view line) {
  if (Status ok = check_fields(Line::Rhs, fields_.size(), line); !ok) return ok;
  if (Status ok = same_set(rhs_set_, fields_[0], "RHS"); !ok) return ok;
  if (Status ok = rhs(fields_[1], fields_[2]); !ok) return ok;
  if (fields_.size() == 5) return rhs(fields_[3], fields_[4]);
  return {};
}

// The value of a BOUNDS line of `type` (0 for a type without one), checking the line's
// number of fields.
Result<double> Parser::bound_value(const std::string& type, bool needs_value,
                                   std::string_view line) const {
  const Line kind = needs_value ? Line::BoundWithValue : Line::BoundWithoutValue;
  if (Status ok = check_fields(kind, fields_.size(), line, type); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  if (!needs_value) return 0.0;
  const std::optional<double> v = internal::parse_number(fields_[3]);
  if (!v) return refuse("Invalid bound value: {}", {fields_[3]});
  return *v;
}

Status Parser::bounds_line(std::string_view line) {
  if (Status ok = check_fields(Line::Bound, fields_.size(), line); !ok) return ok;
  if (Status ok = same_set(bounds_set_, fields_[1], "BOUNDS"); !ok) return ok;
  const std::string type = internal::keyword_upper(fields_[0]);
  static constexpr std::string_view kWithValue[] = {"LO", "UP", "FX", "LI", "UI"};
  static constexpr std::string_view kWithout[] = {"FR", "MI", "PL", "BV"};
  const bool needs_value = std::ranges::find(kWithValue, type) != std::end(kWithValue);
  if (!needs_value && std::ranges::find(kWithout, type) == std::end(kWithout)) {
    return refuse("Invalid bound type: {}", {fields_[0]});
  }
  const Result<double> value = bound_value(type, needs_value, line);
  if (!value) return std::unexpected(value.error());
  const std::uint32_t col = column(fields_[2]);
  MpsColumn& c = out_.columns[col];
  if (!c.bounds) c.bounds = Bounds{Bound::bounded(0.0), Bound::unbounded()};
  Bounds& b = *c.bounds;
  lower_given_.resize(out_.columns.size());
  // A negative upper bound on a column whose lower bound no line gave frees the lower bound,
  // as the readers of other solvers take it.
  if ((type == "UP" || type == "UI") && *value < 0.0 && !lower_given_[col]) {
    b.lower = Bound::unbounded();
  }
  if (type != "UP" && type != "UI" && type != "PL") lower_given_[col] = true;
  if (type == "LO") b.lower = Bound::bounded(*value);
  if (type == "UP") b.upper = Bound::bounded(*value);
  if (type == "FX") b.lower = b.upper = Bound::bounded(*value);
  if (type == "FR") b.lower = b.upper = Bound::unbounded();
  if (type == "MI") b.lower = Bound::unbounded();
  if (type == "PL") b.upper = Bound::unbounded();
  if (type == "BV") {
    c.binary = true;
    b = {Bound::bounded(0.0), Bound::bounded(1.0)};
  }
  if (type == "LI" || type == "UI") {
    c.integer = true;
    integer_bounds_.resize(out_.columns.size());
    integer_bounds_[col] = true;
    (type == "LI" ? b.lower : b.upper) = Bound::bounded(*value);
  }
  return {};
}

Status Parser::data(std::string_view line) {
  switch (section_) {
    case Section::None:
      return check_fields(Line::BeforeSections, fields_.size(), line);
    case Section::Name:
      return check_fields(Line::InName, fields_.size(), line);
    case Section::EndData:
      return {};
    case Section::ObjSense:
      return objsense_line(line, fields_.size());
    case Section::Rows:
      return rows_line(line);
    case Section::Columns:
      return columns_line(line);
    case Section::Rhs:
      return rhs_line(line);
    case Section::Bounds:
      return bounds_line(line);
    case Section::QuadObj:
      return parse_quadratic_line(line, out_.quadratic_objective, true);
    case Section::QcMatrix:
      return parse_quadratic_line(line, rows_[qc_row_].quadratic, false);
    case Section::Unsupported:
      return refuse("Unsupported section '{}': {}", {Whole{unsupported_}, line});
  }
  return {};
}

// An entry for a row that ROWS never declared (a typo, a file pasted together) would be lost.
Status Parser::check_rhs_and_qcmatrix_rows() const {
  for (std::uint32_t r = 0; r < rows_.size(); ++r) {
    if (rows_[r].type) continue;
    if (rows_[r].rhs) {
      return refuse("An RHS entry names row '{}', which ROWS does not declare",
                    {row_names_.name(r)});
    }
    if (!rows_[r].quadratic.empty()) {
      return refuse("QCMATRIX entries name row '{}', which ROWS does not declare",
                    {row_names_.name(r)});
    }
  }
  return {};
}

void Parser::finish_columns() {
  std::vector<std::string> names = column_names_.take_names();
  for (std::size_t k = 0; k < names.size(); ++k) {
    MpsColumn& c = out_.columns[k];
    c.name = std::move(names[k]);
    if (c.integer && !c.bounds) c.bounds = Bounds{Bound::bounded(0.0), Bound::bounded(1.0)};
    // An integer column of a marker block bounded to [0, 1] is binary; one whose LI or UI
    // lines give it those bounds is declared an integer, and stays one.
    const bool declared_integer = k < integer_bounds_.size() && integer_bounds_[k];
    if (c.integer && !declared_integer && c.bounds->lower.is_bounded() &&
        c.bounds->lower.value() == 0.0 && c.bounds->upper.is_bounded() &&
        c.bounds->upper.value() == 1.0) {
      c.binary = true;
    }
  }
}

// The first N row of ROWS.
Result<std::uint32_t> Parser::objective_row() const {
  for (const std::uint32_t r : declared_) {
    if (rows_[r].type != 'N') continue;
    // The block's terms would be lost: the objective's quadratic terms are read from QUADOBJ.
    if (!rows_[r].quadratic.empty()) {
      return refuse(
          "QCMATRIX block on the objective row '{}': quadratic objective terms go in "
          "QUADOBJ",
          {row_names_.name(r)});
    }
    return r;
  }
  return refuse("No objective row found in MPS file");
}

// The constraint rows, and each coefficient in the list of its row.
Status Parser::distribute_coefficients(std::uint32_t objective) {
  // Constraint number of each declared L, G or E row.
  std::vector<std::uint32_t> slot(rows_.size(), UINT32_MAX);
  for (const std::uint32_t r : declared_) {
    if (rows_[r].type == 'N') continue;
    slot[r] = static_cast<std::uint32_t>(out_.constraint_rows.size());
    out_.constraint_rows.push_back({std::string(row_names_.name(r)),
                                    *rows_[r].type,
                                    rows_[r].rhs.value_or(0.0),
                                    {},
                                    std::move(rows_[r].quadratic)});
  }
  // Each list at its final size at once.
  std::vector<std::uint32_t> count(rows_.size() + 1, 0);
  for (const Coefficient& c : coefficients_) ++count[c.row == kDropped ? rows_.size() : c.row];
  out_.objective.reserve(count[objective]);
  for (std::uint32_t r = 0; r < rows_.size(); ++r) {
    if (slot[r] != UINT32_MAX) out_.constraint_rows[slot[r]].coefficients.reserve(count[r]);
  }
  for (const Coefficient& c : coefficients_) {
    if (c.row == kDropped) continue;
    if (c.row == objective) {
      out_.objective.push_back({c.column, c.value});
    } else if (slot[c.row] != UINT32_MAX) {
      out_.constraint_rows[slot[c.row]].coefficients.push_back({c.column, c.value});
    } else if (!rows_[c.row].type) {  // one on another N row, a free row, is dropped
      return refuse("Column '{}' has an entry for row '{}', which ROWS does not declare",
                    {out_.columns[c.column].name, row_names_.name(c.row)});
    }
  }
  return {};
}

Result<ParsedMps> Parser::finish() {
  enter_coefficients();
  merge_repeated_pairs();
  finish_columns();
  const Result<std::uint32_t> objective = objective_row();
  if (!objective) return std::unexpected(objective.error());
  if (Status ok = check_rhs_and_qcmatrix_rows(); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  out_.objective_row = row_names_.name(*objective);
  out_.objective_rhs = rows_[*objective].rhs.value_or(0.0);
  if (Status ok = distribute_coefficients(*objective); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  return std::move(out_);
}

Result<ParsedMps> Parser::run(std::string_view text) {
  std::optional<ZelkModelError> error;
  core::CancelPoll poll;
  internal::for_each_line(text, [&](std::string_view raw) {
    if (poll.cancelled(1 + raw.size() / 16)) error = core::interrupted().error();
    if (error) return false;
    // Only a line that starts with "*" is a comment: an indented field may start with one.
    if (!raw.empty() && raw.front() == '*') return true;
    const std::string_view line = internal::trim(raw);
    if (line.empty()) return true;
    internal::leading_words(line, kMaxFields, fields_);
    // Headers start at the line's first character; an indented line is data.
    if (line.data() == raw.data()) {
      Result<bool> is_header = header(line);
      if (!is_header) {
        error = std::move(is_header.error());
        return false;
      }
      if (*is_header) return true;
    }
    // The first data line after ENDATA ends the reading.
    if (section_ == Section::EndData) return false;
    if (Status ok = data(line); !ok) {
      error = std::move(ok.error());
      return false;
    }
    return true;
  });
  if (error) return std::unexpected(std::move(*error));
  // A text cut short (an interrupted download, a full disk) would read as the smaller model
  // it happens to hold.
  if (section_ != Section::EndData) {
    return refuse("MPS text ends before ENDATA");
  }
  return finish();
}

}  // namespace

Status parse_quadratic_line(std::string_view line, std::vector<MpsQuadraticTerm>& out,
                            bool halve_diagonal) {
  std::vector<std::string_view> fields;
  internal::leading_words(line, kMaxFields, fields);
  if (Status ok = check_fields(Line::Quadratic, fields.size(), line); !ok) return ok;
  std::optional<double> v = internal::parse_number(fields[2]);
  if (!v) return refuse("Invalid quadratic coefficient: {}", {fields[2]});
  if (halve_diagonal && fields[0] == fields[1]) *v *= 0.5;
  out.push_back({std::string(fields[0]), std::string(fields[1]), *v});
  return {};
}

Result<ParsedMps> parse(std::string_view text) { return Parser().run(text); }

}  // namespace zelkmodel::translate::mps::reader
