/*
 * Builds error values and turns them into text, both from one table of kinds. A constructor first
 * checks that the kind takes the payload given, then escapes and bounds the texts, so that
 * display, debug form and comparison work on what is already held. An error made from another
 * takes over its display, cut note and origin, which lets a chain of errors keep one count of the
 * bytes cut.
 */
#include "zelkmodel/error/zelk_model_error.hpp"

#include <array>
#include <cstring>

#include "zelkmodel/error/bounded_quote.hpp"
#include "zelkmodel/error/internal_fault.hpp"
#include "zelkmodel/error/quoted.hpp"

namespace zelkmodel::error {
namespace {

// What a kind's message is: one piece of input (a name, a key), quoted whole, or words that
// quote their input where they are made.
enum class Text : bool { Words, Input };

// One row of `kKinds`. A two-field kind displays as before, name, between, message, after; the
// other kinds skip the name and leave `between` empty.
struct KindInfo {
  std::string_view name;
  Payload payload;
  Text text;
  // Display template split around the placeholders: before, between (two-field kinds), after.
  std::string_view before;
  std::string_view between;
  std::string_view after;
};

constexpr auto N = Payload::None;
constexpr auto M = Payload::Message;
constexpr auto NM = Payload::NameAndMessage;
constexpr auto W = Text::Words;
constexpr auto I = Text::Input;

// Indexed by the kind's number, so the rows must stand in the order of `ErrorKind`. The assertion
// below counts rows and does not see their order.
constexpr auto kKinds = std::to_array<KindInfo>({
    {"DifferentEnvironments", N, W, "different environments encountered", "", ""},
    {"VariableExists", M, I, "variable exists: ", "", ""},
    {"VariableNotExisting", M, I, "variable does not exist: ", "", ""},
    {"VariableNameInvalid", NM, W, "variable name '", "' invalid: ", ""},
    {"ConstraintNameInvalid", M, W, "constraint name invalid: ", "", ""},
    {"InvalidBounds", M, W, "invalid bounds: ", "", ""},
    {"InvalidInversion", M, W, "invalid inversion: ", "", ""},
    {"Compression", M, W, "compression failed: ", "", ""},
    {"Decoding", M, W, "decoding failed: ", "", ""},
    {"Formatter", M, W, "formatting failed: ", "", ""},
    {"UnsupportedOperation", M, W, "the operation '", "", "' is not supported"},
    {"Internal", M, W, "internal ZelkModel error: '", "", "'"},
    {"Dtype", M, W, "invalid data type: ", "", ""},
    {"Computation", M, W, "error during computation: ", "", ""},
    {"NoConstraintForKey", M, I, "no constraint for key: ", "", ""},
    {"DuplicateConstraintName", M, I, "duplicate constraint name: ", "", ""},
    {"ModelNotQuadratic", N, W, "the model is not linear or quadratic", "", ""},
    {"ModelNotUnconstrained", N, W, "the model is not unconstrained", "", ""},
    {"ModelSenseNotMinimize", N, W, "the model's sense is not Minimize", "", ""},
    {"Vtype", M, W, "unexpected Vtype: ", "", ""},
    {"Translation", M, W, "translation error: ", "", ""},
    {"IndexOutOfBounds", M, W, "index out of bounds: ", "", ""},
    {"Evaluation", M, W, "error in evaluation: ", "", ""},
    {"SampleIncorrectLength", M, W, "sample incorrect length: ", "", ""},
    {"SampleUnexpectedVariable", M, I, "sample contains unexpected variable: ", "", ""},
    {"SampleIncompatibleVtype", N, W, "sample contains incompatible variable assignments", "", ""},
    {"VariableNames", M, W, "", "", ""},
    {"TransformationPass", NM, W, "error in Transformation pass '", "': ", ""},
    {"AnalysisPass", NM, W, "error in Analysis pass '", "': ", ""},
    {"IfElsePass", M, W, "error in IfElse pass: ", "", ""},
    {"MetaAnalysisPass", NM, W, "error in MetaAnalysis pass '", "': ", ""},
    {"Compilation", M, W, "compilation error: ", "", ""},
    {"RandomSampling", M, W, "random sampling failed due to: ", "", ""},
    {"Interrupted", N, W, "the operation was interrupted", "", ""},
});
static_assert(kKinds.size() == kNumErrorKinds);

// Precondition: `kind` is one of the enumerators; the index is not checked.
const KindInfo& info(ErrorKind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

// Throws instead of returning an error, because a wrong payload is a mistake of the calling code.
// The constructors run it before they shape any text.
void check_payload(ErrorKind kind, Payload given) {
  if (payload_of(kind) != given) {
    internal_fault("error kind " + std::string(kind_name(kind)) + " built with a wrong payload");
  }
}

// Words of `kind`'s template: what its display adds to the payload.
std::size_t template_bytes(const KindInfo& k) {
  return k.before.size() + k.between.size() + k.after.size();
}

// Words of `kind` beside a name shown in `name_bytes`, escaped and kept whole as long as the
// whole display stays within `kErrorTextBytes`, else cut so that it does. `carried`: the note
// of an earlier cut that the words hold.
ShownText shown_words(ErrorKind kind, std::string words, std::size_t name_bytes,
                      CutNote carried = {}) {
  // "invalid bounds: " takes 16 bytes, so words of InvalidBounds get 2048 - 16 = 2032. A name
  // arrives here already cut to a quote, so `most` stays well above the `kCutNoteBytes` that
  // `shown_within` requires.
  const std::size_t most = kErrorTextBytes - template_bytes(info(kind)) - name_bytes;
  // Moves the string where `shown_within` would copy it. Words with an earlier note go the other
  // way, since their note has to be returned with them.
  if (carried.bytes == 0 && words.size() <= most && shows_as_is(words)) {
    return {std::move(words), {}};
  }
  return shown_within(words, most, carried);
}

// `message` as `kind` holds it: a piece of input as a quote, words as `shown_words` shows them.
ShownText shown_message(ErrorKind kind, std::string message, std::size_t name_bytes) {
  // Input is bounded by `kQuoteBytes` alone: 300 ASCII letters give 200 and "... (100 more bytes
  // cut)". The kinds marked Input carry no name, so `name_bytes` does not matter here.
  if (info(kind).text == Text::Input) return {shown(std::move(message), kQuoteBytes), {}};
  return shown_words(kind, std::move(message), name_bytes);
}

}  // namespace

Payload payload_of(ErrorKind kind) noexcept { return info(kind).payload; }

std::string_view kind_name(ErrorKind kind) noexcept { return info(kind).name; }

// Leaves `detail_` null, so the accessors answer with empty text, no note and no origin.
ZelkModelError::ZelkModelError(ErrorKind kind) : kind_(kind) { check_payload(kind, Payload::None); }

ZelkModelError::ZelkModelError(ErrorKind kind, std::string message) : kind_(kind) {
  check_payload(kind, Payload::Message);
  ShownText m = shown_message(kind, std::move(message), 0);
  detail_ = std::make_unique<Detail>(Detail{{}, std::move(m.text), m.note, {}});
}

// Differs from the constructor above for kinds marked Input: the words get the room of a whole
// error text instead of that of a quote.
ZelkModelError::ZelkModelError(ErrorKind kind, Worded message) : kind_(kind) {
  check_payload(kind, Payload::Message);
  ShownText m = shown_words(kind, std::move(message.text), 0);
  detail_ = std::make_unique<Detail>(Detail{{}, std::move(m.text), m.note, {}});
}

ZelkModelError::ZelkModelError(ErrorKind kind, std::string name, std::string message)
    : kind_(kind) {
  check_payload(kind, Payload::NameAndMessage);
  // The name comes first because its shown size, escapes and cut note included, is taken off the
  // room of the message.
  std::string shown_name = shown(std::move(name), kQuoteBytes);
  ShownText m = shown_message(kind, std::move(message), shown_name.size());
  detail_ = std::make_unique<Detail>(Detail{std::move(shown_name), std::move(m.text), m.note, {}});
}

// Uses `shown_words` whatever the kind, so another error's whole text is not cut down to a quote.
// Text and note must come from the same error, as the note's offset counts within that display.
ZelkModelError::ZelkModelError(ErrorKind kind, const ZelkModelError& carried) : kind_(kind) {
  check_payload(kind, Payload::Message);
  // Example: InvalidBounds with 5000 ASCII letters keeps 1984 and notes 3016 cut, a display of
  // 2025 bytes. That fits whole in a Compilation error, which has room for 2029. The new display
  // of 2044 bytes exceeds the 2027 of an Evaluation error, which keeps 1979 and notes 40 + 3016 =
  // 3056.
  ShownText m = shown_words(kind, carried.display(), 0, carried.cut_note());
  detail_ = std::make_unique<Detail>(Detail{{}, std::move(m.text), m.note, carried.origin()});
}

ZelkModelError::ZelkModelError(ErrorKind kind, std::string name, const ZelkModelError& carried)
    : kind_(kind) {
  check_payload(kind, Payload::NameAndMessage);
  std::string shown_name = shown(std::move(name), kQuoteBytes);
  ShownText m = shown_words(kind, carried.display(), shown_name.size(), carried.cut_note());
  detail_ = std::make_unique<Detail>(
      Detail{std::move(shown_name), std::move(m.text), m.note, carried.origin()});
}

// Each copy owns its own `Detail`, while the origin inside it stays shared.
ZelkModelError::ZelkModelError(const ZelkModelError& other)
    : kind_(other.kind_),
      detail_(other.detail_ ? std::make_unique<Detail>(*other.detail_) : nullptr) {}

ZelkModelError& ZelkModelError::operator=(const ZelkModelError& other) {
  // The copy is made before anything changes, so this error keeps its value if allocation throws.
  // The temporary selects the move assignment, so the operator does not call itself.
  if (this != &other) *this = ZelkModelError(other);
  return *this;
}

ZelkModelError::~ZelkModelError() = default;

const ErrorOrigin& ZelkModelError::origin() const noexcept {
  // Static, because the function returns a reference that must outlive the call.
  static const ErrorOrigin kNone;
  return detail_ ? detail_->origin : kNone;
}

// Consumes the error, so a named one needs `std::move`. An origin carried from another error is
// replaced.
ZelkModelError ZelkModelError::with_origin(ErrorOrigin origin) && {
  if (detail_) detail_->origin = std::move(origin);
  return std::move(*this);
}

// The view points into the held payload and must not be used after that is gone.
std::string_view ZelkModelError::message() const noexcept {
  return detail_ ? std::string_view(detail_->message) : std::string_view();
}

std::string_view ZelkModelError::name() const noexcept {
  return detail_ ? std::string_view(detail_->name) : std::string_view();
}

// Example: VariableNameInvalid with name "a b" and message "space" gives "variable name 'a b'
// invalid: space".
std::string ZelkModelError::display() const {
  const KindInfo& k = info(kind_);
  std::string out(k.before);
  if (k.payload == Payload::NameAndMessage) {
    out += name();
    out += k.between;
  }
  out += message();
  out += k.after;
  return out;
}

// Moves the note's offset from the message to the display, so the sum must follow the order in
// which `display()` joins its parts. Example: AnalysisPass with name "p" adds 24 + 1 + 3 = 28.
CutNote ZelkModelError::cut_note() const noexcept {
  if (!detail_ || detail_->note.bytes == 0) return {};
  const KindInfo& k = info(kind_);
  std::size_t at = k.before.size() + detail_->note.at;
  if (k.payload == Payload::NameAndMessage) at += detail_->name.size() + k.between.size();
  return {at, detail_->note.bytes};
}

std::string ZelkModelError::debug() const {
  const KindInfo& k = info(kind_);
  std::string out(k.name);
  if (k.payload == Payload::None) return out;
  out += '(';
  if (k.payload == Payload::NameAndMessage) {
    append_quoted(out, name());
    out += ", ";
  }
  out += "ErrString(";
  append_quoted(out, message());
  out += "))";
  return out;
}

// Compares texts as held, so two long inputs that differ only in the bytes cut away are equal when
// the same number was cut.
bool operator==(const ZelkModelError& a, const ZelkModelError& b) noexcept {
  return a.kind_ == b.kind_ && a.name() == b.name() && a.message() == b.message();
}

ZelkModelError formatter_error() {
  return ZelkModelError(ErrorKind::Formatter, "an error occurred when formatting an argument");
}

ZelkModelError io_error(std::error_code code) {
  std::string text = code.message();
  text += " (os error ";
  text += std::to_string(code.value());
  text += ')';
  return ZelkModelError(ErrorKind::Compression, std::move(text));
}

// Entries appear in the order given: A.b, then B.c, with description "bad tag" end the text with
// "A.b: B.c: bad tag". With no context the description follows the prefix directly.
ZelkModelError decoding_error(const std::vector<DecodeContext>& context,
                              std::string_view description) {
  std::string text = "failed to decode Protobuf message: ";
  for (const DecodeContext& c : context) {
    text += c.message;
    text += '.';
    text += c.field;
    text += ": ";
  }
  text += description;
  return ZelkModelError(ErrorKind::Decoding, std::move(text));
}

ZelkModelError empty_range_error() {
  return ZelkModelError(ErrorKind::RandomSampling,
                        "low > high (or equal if exclusive) in uniform distribution");
}

ZelkModelError non_finite_range_error() {
  return ZelkModelError(ErrorKind::RandomSampling, "Non-finite range in uniform distribution");
}

}  // namespace zelkmodel::error
