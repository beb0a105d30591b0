#include "zelkmodel/error/zelk_model_error.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "zelkmodel/error/bounded_quote.hpp"
#include "zelkmodel/error/internal_fault.hpp"
#include "zelkmodel/error/result.hpp"

namespace zelkmodel::error {
namespace {

TEST(ZelkModelError, DisplayInsertsPayloadLiterally) {
  struct Case {
    ZelkModelError error;
    const char* text;
  };
  const Case cases[] = {
      {ZelkModelError(ErrorKind::DifferentEnvironments), "different environments encountered"},
      {ZelkModelError(ErrorKind::ModelSenseNotMinimize), "the model's sense is not Minimize"},
      {ZelkModelError(ErrorKind::Interrupted), "the operation was interrupted"},
      {ZelkModelError(ErrorKind::VariableExists, "x"), "variable exists: x"},
      {ZelkModelError(ErrorKind::VariableNotExisting, "{}"), "variable does not exist: {}"},
      {ZelkModelError(ErrorKind::UnsupportedOperation,
                      "solutions with different sense cannot be merged."),
       "the operation 'solutions with different sense cannot be merged.' is not supported"},
      {ZelkModelError(ErrorKind::Internal, "x"), "internal ZelkModel error: 'x'"},
      {ZelkModelError(ErrorKind::VariableNames, ""), ""},
      {ZelkModelError(ErrorKind::VariableNames, "{0} \"q\""), "{0} \"q\""},
      {ZelkModelError(ErrorKind::VariableNameInvalid, "1a",
                      "must start with an alphabetic character."),
       "variable name '1a' invalid: must start with an alphabetic character."},
      {ZelkModelError(ErrorKind::TransformationPass, "p", "m"),
       "error in Transformation pass 'p': m"},
      {ZelkModelError(ErrorKind::AnalysisPass, "p", "m"), "error in Analysis pass 'p': m"},
      {ZelkModelError(ErrorKind::MetaAnalysisPass, "p", "m"), "error in MetaAnalysis pass 'p': m"},
      {empty_range_error(),
       "random sampling failed due to: low > high (or equal if exclusive) in uniform "
       "distribution"},
      {formatter_error(), "formatting failed: an error occurred when formatting an argument"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.error.display(), c.text);
  }
}

// Whoever builds an error of whichever kind, its texts are shown by the one rule: escaped, a
// name and a message that is one piece of input quoted, every display within its bound.
TEST(ZelkModelError, EveryKindShowsItsTextsByTheRule) {
  const std::string hostile = "q\x1b]0;pw\x07\u202e\x01" + std::string(100000, 'v');
  const std::string input_kinds[] = {"VariableExists", "VariableNotExisting", "NoConstraintForKey",
                                     "DuplicateConstraintName", "SampleUnexpectedVariable"};
  for (std::size_t n = 0; n < kNumErrorKinds; ++n) {
    const auto kind = static_cast<ErrorKind>(n);
    SCOPED_TRACE(kind_name(kind));
    const ZelkModelError error = payload_of(kind) == Payload::None ? ZelkModelError(kind)
                                 : payload_of(kind) == Payload::Message
                                     ? ZelkModelError(kind, hostile)
                                     : ZelkModelError(kind, hostile, hostile);
    const std::string text = error.display();
    EXPECT_TRUE(shows_as_is(text));
    EXPECT_LE(text.size(), kErrorTextBytes);
    if (payload_of(kind) == Payload::None) continue;
    if (payload_of(kind) == Payload::NameAndMessage) {
      EXPECT_EQ(error.name(), quote(hostile));
    }
    const bool input = std::ranges::find(input_kinds, kind_name(kind)) != std::end(input_kinds);
    EXPECT_EQ(error.message() == quote(hostile), input);
    EXPECT_GT(text.size(), input ? 0 : kErrorTextBytes - 2 * kCutNoteBytes);
  }
  // An error that carries another's message as words keeps it as it was shown.
  const ZelkModelError missing(ErrorKind::VariableNotExisting, hostile);
  EXPECT_EQ(
      ZelkModelError(ErrorKind::SampleUnexpectedVariable, Worded{std::string(missing.message())})
          .message(),
      missing.message());
}

// A text that needs nothing of the rule is kept byte for byte, however long its words; words
// of a kind whose message is otherwise one piece of input are held as words.
TEST(ZelkModelError, TextsThatShowAsTheyStandAreKept) {
  const std::string words = "tab\t, line\nfeed, {} and \\u{1b} " + std::string(1500, 'w');
  EXPECT_EQ(ZelkModelError(ErrorKind::Translation, words).message(), words);
  EXPECT_EQ(ZelkModelError(ErrorKind::Translation, "Unexpected character: \t").display(),
            "translation error: Unexpected character: \t");
  EXPECT_EQ(ZelkModelError(ErrorKind::VariableNameInvalid, std::string(kQuoteBytes, 'n'), words)
                .display(),
            "variable name '" + std::string(kQuoteBytes, 'n') + "' invalid: " + words);
  const std::string long_name(300, 'v');
  EXPECT_EQ(ZelkModelError(ErrorKind::DuplicateConstraintName, long_name).message(),
            std::string(kQuoteBytes, 'v') + "... (100 more bytes cut)");
  const std::string worded = "constraint '" + quote(long_name) + "' uses id 4";
  EXPECT_EQ(ZelkModelError(ErrorKind::VariableNotExisting, Worded{worded}).message(), worded);
}

// A message of words that the display holds within its bound is kept whole; one byte more
// and it is cut so that the display stays within the bound, its note counting the bytes of
// the message left out.
TEST(ZelkModelError, AMessageIsCutOnlyWhenTheDisplayCannotHoldIt) {
  struct Case {
    ErrorKind kind;
    std::string name;   // empty for a one-field kind
    std::size_t words;  // the bytes of the display besides the message
  };
  const Case cases[] = {
      {ErrorKind::Translation, "", std::string_view("translation error: ").size()},
      {ErrorKind::VariableNameInvalid, "n",
       std::string_view("variable name 'n' invalid: ").size()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(kind_name(c.kind));
    const auto make = [&](const std::string& message) {
      return c.name.empty() ? ZelkModelError(c.kind, message)
                            : ZelkModelError(c.kind, c.name, message);
    };
    const std::string fits(kErrorTextBytes - c.words, 'w');
    EXPECT_EQ(make(fits).message(), fits);
    EXPECT_EQ(make(fits).cut_note().bytes, 0u);
    const ZelkModelError over = make(fits + "w");
    const std::string text = over.display();
    EXPECT_LE(text.size(), kErrorTextBytes);
    const std::size_t shown = over.message().find("... (");
    EXPECT_EQ(over.message().substr(shown),
              "... (" + std::to_string(fits.size() + 1 - shown) + " more bytes cut)");
    EXPECT_EQ(text.substr(over.cut_note().at), over.message().substr(shown));
  }
}

// An error that carries another's text shows it whole when it fits; when it has to cut, its
// note counts every byte gone from what was given, the bytes of the earlier cut included.
TEST(ZelkModelError, ACarriedTextCountsWhatEveryCutLeftOut) {
  const std::string given = "ValueError: " + std::string(5000, 'v');
  const ZelkModelError computation(ErrorKind::Computation, given);
  const ZelkModelError once(ErrorKind::IfElsePass, computation);
  EXPECT_EQ(once.display(), "error in IfElse pass: " + computation.display());
  const ZelkModelError errors[] = {computation, once, ZelkModelError(ErrorKind::IfElsePass, once),
                                   ZelkModelError(ErrorKind::TransformationPass, "p", once)};
  for (const ZelkModelError& e : errors) {
    const std::string text = e.display();
    SCOPED_TRACE(text.substr(0, 60));
    EXPECT_LE(text.size(), kErrorTextBytes);
    const std::size_t shown_v = static_cast<std::size_t>(std::ranges::count(text, 'v'));
    const CutNote note = e.cut_note();
    EXPECT_EQ(note.bytes, 5000 - shown_v);
    EXPECT_EQ(text.substr(note.at), "... (" + std::to_string(5000 - shown_v) + " more bytes cut)");
  }
  EXPECT_LT(std::ranges::count(errors[2].display(), 'v'), std::ranges::count(once.display(), 'v'));
}

TEST(ZelkModelError, KindNumbersAreStable) {
  EXPECT_EQ(ZelkModelError(ErrorKind::DifferentEnvironments).number(), 0);
  EXPECT_EQ(ZelkModelError(ErrorKind::VariableNameInvalid, "a", "b").number(), 3);
  EXPECT_EQ(non_finite_range_error().number(), 32);
  EXPECT_EQ(kind_name(ErrorKind::RandomSampling), "RandomSampling");
  EXPECT_EQ(ZelkModelError(ErrorKind::Interrupted).number(), 33);
  EXPECT_EQ(kNumErrorKinds, 34u);
}

TEST(ZelkModelError, DebugFormQuotesAndEscapes) {
  EXPECT_EQ(ZelkModelError(ErrorKind::ModelNotQuadratic).debug(), "ModelNotQuadratic");
  EXPECT_EQ(ZelkModelError(ErrorKind::VariableExists, "a\"b\n").debug(),
            R"(VariableExists(ErrString("a\"b\n")))");
  EXPECT_EQ(ZelkModelError(ErrorKind::AnalysisPass, "p", "m").debug(),
            R"(AnalysisPass("p", ErrString("m")))");
}

TEST(ZelkModelError, CopiesAreIndependentAndEqual) {
  const ZelkModelError a(ErrorKind::VariableNameInvalid, "n", "m");
  ZelkModelError b = a;
  EXPECT_EQ(a, b);
  b = ZelkModelError(ErrorKind::VariableExists, "n");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.name(), "n");
  EXPECT_EQ(a.message(), "m");
}

TEST(ZelkModelError, AnOriginTravelsWithTheTextThatCarriesIt) {
  const auto origin = std::make_shared<const int>(7);
  const ZelkModelError first =
      ZelkModelError(ErrorKind::Computation, "ValueError: v").with_origin(origin);
  const ZelkModelError copy = first;
  const ZelkModelError carried(ErrorKind::IfElsePass, first);
  const ZelkModelError named(ErrorKind::TransformationPass, "p", carried);
  for (const ZelkModelError* e : {&first, &copy, &carried, &named}) {
    EXPECT_EQ(e->origin(), origin) << e->display();
  }
  // Not part of the value: equal texts compare equal whatever made them.
  EXPECT_EQ(first, ZelkModelError(ErrorKind::Computation, "ValueError: v"));
  EXPECT_EQ(ZelkModelError(ErrorKind::Computation, "ValueError: v").origin(), nullptr);
  EXPECT_EQ(ZelkModelError(ErrorKind::ModelNotQuadratic).with_origin(origin).origin(), nullptr);
}

TEST(ZelkModelError, WrongPayloadIsAnInternalFault) {
  // In parentheses: bare, clang reads it as the declaration of a variable.
  EXPECT_THROW((ZelkModelError(ErrorKind::VariableExists)), InternalFault);
  EXPECT_THROW(ZelkModelError(ErrorKind::DifferentEnvironments, "x"), InternalFault);
}

TEST(ZelkModelError, PlatformFailuresConvert) {
  EXPECT_EQ(io_error(std::make_error_code(std::errc::no_such_file_or_directory)).display(),
            "compression failed: No such file or directory (os error 2)");
  EXPECT_EQ(decoding_error({{"SerModel", "name"}}, "invalid wire type").display(),
            "decoding failed: failed to decode Protobuf message: SerModel.name: invalid wire "
            "type");
}

TEST(Result, FailBuildsTheError) {
  const Result<int> r = fail(ErrorKind::VariableExists, "x");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "variable exists: x");
  EXPECT_LE(sizeof(Result<double>), 24u);
}

}  // namespace
}  // namespace zelkmodel::error
