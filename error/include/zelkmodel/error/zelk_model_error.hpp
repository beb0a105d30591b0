// zelk_model_error.hpp: the one error type of the library, its kinds and their texts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "zelkmodel/error/bounded_quote.hpp"

namespace zelkmodel::error {

/// The error kinds. The numbers are stable: tables elsewhere (the Python exception
/// classes among them) are indexed by them, so members are never reordered.
enum class ErrorKind : std::uint8_t {
  DifferentEnvironments = 0,
  VariableExists = 1,
  VariableNotExisting = 2,
  VariableNameInvalid = 3,
  ConstraintNameInvalid = 4,
  InvalidBounds = 5,
  InvalidInversion = 6,
  Compression = 7,
  Decoding = 8,
  Formatter = 9,
  UnsupportedOperation = 10,
  Internal = 11,
  Dtype = 12,
  Computation = 13,
  NoConstraintForKey = 14,
  DuplicateConstraintName = 15,
  ModelNotQuadratic = 16,
  ModelNotUnconstrained = 17,
  ModelSenseNotMinimize = 18,
  Vtype = 19,
  Translation = 20,
  IndexOutOfBounds = 21,
  Evaluation = 22,
  SampleIncorrectLength = 23,
  SampleUnexpectedVariable = 24,
  SampleIncompatibleVtype = 25,
  VariableNames = 26,
  TransformationPass = 27,
  AnalysisPass = 28,
  IfElsePass = 29,
  MetaAnalysisPass = 30,
  Compilation = 31,
  RandomSampling = 32,
  Interrupted = 33,
};

/// Number of kinds; kinds are numbered 0 .. kNumErrorKinds - 1. The tables of kinds check
/// that they hold one row for each.
inline constexpr std::size_t kNumErrorKinds = static_cast<std::size_t>(ErrorKind::Interrupted) + 1;

/// What a kind carries besides its tag.
enum class Payload : std::uint8_t { None, Message, NameAndMessage };

/// The payload shape of `kind`.
[[nodiscard]] Payload payload_of(ErrorKind kind) noexcept;

/// The member name of `kind` ("VariableExists").
[[nodiscard]] std::string_view kind_name(ErrorKind kind) noexcept;

/// A message of words around pieces of input that its maker quoted (`error::quote`), for a
/// kind whose message is otherwise one piece of input: "constraint 'c' uses id 4, which its
/// environment no longer holds" as VariableNotExisting.
struct Worded {
  std::string text;
};

/// What made an error outside the library, held opaque: the layer that called out (a
/// caller's exception, for the Python module) sets it, an error made to carry another (by the
/// constructors that take one) carries its origin too, and the layer that reports the error
/// reads it back. Shared by copies; never compared.
using ErrorOrigin = std::shared_ptr<const void>;

/// An error value: a kind and, depending on the kind, a message or a name and a message.
/// Every text it holds is shown by the one rule of bounded_quote.hpp, whoever made it: a
/// character a terminal acts on or hides is escaped, a name (of a variable, of a pass) and a
/// message that is one piece of input (VariableExists, VariableNotExisting,
/// NoConstraintForKey, DuplicateConstraintName, SampleUnexpectedVariable) are quoted within
/// `kQuoteBytes`, and any other message is kept whole when `display()` holds it within
/// `kErrorTextBytes`, else cut so that it does. A text that needs none of this (braces and
/// backslashes included) is kept byte for byte, a text escaped already among them; an error
/// that carries another's message passes it as `Worded`, within whose bound a quote and its
/// note fit, and one that carries another's whole text passes the error, so that a cut of its
/// own counts the bytes the other's cut left out too.
/// Small on purpose (two words) so that `Result<T>` stays cheap on success paths.
class ZelkModelError {
 public:
  /// A kind without payload. Precondition: `payload_of(kind) == Payload::None`.
  explicit ZelkModelError(ErrorKind kind);
  /// A kind carrying one message. Precondition: `payload_of(kind) == Payload::Message`.
  ZelkModelError(ErrorKind kind, std::string message);
  /// A kind carrying one message of words, held as the words of any kind are.
  /// Precondition: `payload_of(kind) == Payload::Message`.
  ZelkModelError(ErrorKind kind, Worded message);
  /// A kind carrying a name (of a variable or pass) and a message.
  /// Precondition: `payload_of(kind) == Payload::NameAndMessage`.
  ZelkModelError(ErrorKind kind, std::string name, std::string message);
  /// A kind carrying one message: the display of `carried`, held as words are.
  /// Precondition: `payload_of(kind) == Payload::Message`.
  ZelkModelError(ErrorKind kind, const ZelkModelError& carried);
  /// A kind carrying a name and, as its message, the display of `carried`.
  /// Precondition: `payload_of(kind) == Payload::NameAndMessage`.
  ZelkModelError(ErrorKind kind, std::string name, const ZelkModelError& carried);

  ZelkModelError(const ZelkModelError& other);
  ZelkModelError& operator=(const ZelkModelError& other);
  ZelkModelError(ZelkModelError&&) noexcept = default;
  ZelkModelError& operator=(ZelkModelError&&) noexcept = default;
  ~ZelkModelError();

  /// The kind.
  [[nodiscard]] ErrorKind kind() const noexcept { return kind_; }
  /// The kind's stable number, 0 to 33.
  [[nodiscard]] std::uint8_t number() const noexcept { return static_cast<std::uint8_t>(kind_); }
  /// The message; empty for kinds without one.
  [[nodiscard]] std::string_view message() const noexcept;
  /// The name of a two-field kind; empty for the others.
  [[nodiscard]] std::string_view name() const noexcept;

  /// The readable text: the kind's template with the payload inserted as held, at most
  /// `kErrorTextBytes`.
  [[nodiscard]] std::string display() const;
  /// Where `display()` notes the cut of a message of words, and the bytes it left out; no
  /// bytes when none was cut. (A quote's note is not tracked: a quote never reaches the bound
  /// of a text that carries it.)
  [[nodiscard]] CutNote cut_note() const noexcept;
  /// The debug form, e.g. `VariableExists(ErrString("x"))`; only fault reports use it.
  [[nodiscard]] std::string debug() const;

  /// The origin: set by `with_origin`, or carried from the error whose text this one
  /// carries; null when none.
  [[nodiscard]] const ErrorOrigin& origin() const noexcept;
  /// This error with `origin` (a kind without payload keeps none).
  [[nodiscard]] ZelkModelError with_origin(ErrorOrigin origin) &&;

  /// Equal kinds and payloads.
  friend bool operator==(const ZelkModelError& a, const ZelkModelError& b) noexcept;

 private:
  struct Detail {
    std::string name;
    std::string message;
    CutNote note;  // of a message of words, within `message`
    ErrorOrigin origin;
  };
  ErrorKind kind_;
  std::unique_ptr<Detail> detail_;  // null for kinds without payload
};

/// A failure of the text formatter.
[[nodiscard]] ZelkModelError formatter_error();

/// An I/O failure, as `Compression` with the text "{strerror} (os error N)".
[[nodiscard]] ZelkModelError io_error(std::error_code code);

/// A protocol decoding failure: "failed to decode Protobuf message: ", then each context
/// entry as "Message.field: ", then `description`.
struct DecodeContext {
  std::string_view message;
  std::string_view field;
};
[[nodiscard]] ZelkModelError decoding_error(const std::vector<DecodeContext>& context,
                                            std::string_view description);

/// An empty uniform range of the random generator.
[[nodiscard]] ZelkModelError empty_range_error();
/// A non-finite uniform range of the random generator.
[[nodiscard]] ZelkModelError non_finite_range_error();

}  // namespace zelkmodel::error
