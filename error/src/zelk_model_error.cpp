#include "zelkmodel/error/zelk_model_error.hpp"

#include <array>
#include <cstring>

#include "zelkmodel/error/internal_fault.hpp"
#include "zelkmodel/error/quoted.hpp"

namespace zelkmodel::error {
namespace {

struct KindInfo {
  std::string_view name;
  Payload payload;
  // Display template split around the placeholders: before, between (two-field kinds), after.
  std::string_view before;
  std::string_view between;
  std::string_view after;
};

constexpr auto N = Payload::None;
constexpr auto M = Payload::Message;
constexpr auto NM = Payload::NameAndMessage;

constexpr auto kKinds = std::to_array<KindInfo>({
    {"DifferentEnvironments", N, "different environments encountered", "", ""},
    {"VariableExists", M, "variable exists: ", "", ""},
    {"VariableNotExisting", M, "variable does not exist: ", "", ""},
    {"VariableNameInvalid", NM, "variable name '", "' invalid: ", ""},
    {"ConstraintNameInvalid", M, "constraint name invalid: ", "", ""},
    {"InvalidBounds", M, "invalid bounds: ", "", ""},
    {"InvalidInversion", M, "invalid inversion: ", "", ""},
    {"Compression", M, "compression failed: ", "", ""},
    {"Decoding", M, "decoding failed: ", "", ""},
    {"Formatter", M, "formatting failed: ", "", ""},
    {"UnsupportedOperation", M, "the operation '", "", "' is not supported"},
    {"Internal", M, "internal ZelkModel error: '", "", "'"},
    {"Dtype", M, "invalid data type: ", "", ""},
    {"Computation", M, "error during computation: ", "", ""},
    {"NoConstraintForKey", M, "no constraint for key: ", "", ""},
    {"DuplicateConstraintName", M, "duplicate constraint name: ", "", ""},
    {"ModelNotQuadratic", N, "the model is not linear or quadratic", "", ""},
    {"ModelNotUnconstrained", N, "the model is not unconstrained", "", ""},
    {"ModelSenseNotMinimize", N, "the model's sense is not Minimize", "", ""},
    {"Vtype", M, "unexpected Vtype: ", "", ""},
    {"Translation", M, "translation error: ", "", ""},
    {"IndexOutOfBounds", M, "index out of bounds: ", "", ""},
    {"Evaluation", M, "error in evaluation: ", "", ""},
    {"SampleIncorrectLength", M, "sample incorrect length: ", "", ""},
    {"SampleUnexpectedVariable", M, "sample contains unexpected variable: ", "", ""},
    {"SampleIncompatibleVtype", N, "sample contains incompatible variable assignments", "", ""},
    {"VariableNames", M, "", "", ""},
    {"TransformationPass", NM, "error in Transformation pass '", "': ", ""},
    {"AnalysisPass", NM, "error in Analysis pass '", "': ", ""},
    {"IfElsePass", M, "error in IfElse pass: ", "", ""},
    {"MetaAnalysisPass", NM, "error in MetaAnalysis pass '", "': ", ""},
    {"Compilation", M, "compilation error: ", "", ""},
    {"RandomSampling", M, "random sampling failed due to: ", "", ""},
    {"Interrupted", N, "the operation was interrupted", "", ""},
});
static_assert(kKinds.size() == kNumErrorKinds);

const KindInfo& info(ErrorKind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

void check_payload(ErrorKind kind, Payload given) {
  if (payload_of(kind) != given) {
    internal_fault("error kind " + std::string(kind_name(kind)) + " built with a wrong payload");
  }
}

}  // namespace

Payload payload_of(ErrorKind kind) noexcept { return info(kind).payload; }

std::string_view kind_name(ErrorKind kind) noexcept { return info(kind).name; }

ZelkModelError::ZelkModelError(ErrorKind kind) : kind_(kind) { check_payload(kind, Payload::None); }

ZelkModelError::ZelkModelError(ErrorKind kind, std::string message)
    : kind_(kind), detail_(std::make_unique<Detail>(Detail{{}, std::move(message)})) {
  check_payload(kind, Payload::Message);
}

ZelkModelError::ZelkModelError(ErrorKind kind, std::string name, std::string message)
    : kind_(kind), detail_(std::make_unique<Detail>(Detail{std::move(name), std::move(message)})) {
  check_payload(kind, Payload::NameAndMessage);
}

ZelkModelError::ZelkModelError(const ZelkModelError& other)
    : kind_(other.kind_),
      detail_(other.detail_ ? std::make_unique<Detail>(*other.detail_) : nullptr) {}

ZelkModelError& ZelkModelError::operator=(const ZelkModelError& other) {
  if (this != &other) *this = ZelkModelError(other);
  return *this;
}

ZelkModelError::~ZelkModelError() = default;

std::string_view ZelkModelError::message() const noexcept {
  return detail_ ? std::string_view(detail_->message) : std::string_view();
}

std::string_view ZelkModelError::name() const noexcept {
  return detail_ ? std::string_view(detail_->name) : std::string_view();
}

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
