// The translators' refusals quote a bounded piece of their input, as every refusal of outside
// input does, whatever the input's size; a quote that fits stays as it is.
#include "model/refusal.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "test_support.hpp"
#include "zelkmodel/translate/lp_translator.hpp"
#include "zelkmodel/translate/mps_translator.hpp"

namespace zelkmodel::translate::internal {
namespace {

TEST(Refusal, PiecesFillThePatternInOrder) {
  const std::string long_name(1000, 'n');
  const std::string long_number(400, '9');
  EXPECT_EQ(translation("a '{}' b {} c", {"x", Whole{"y"}}).display(),
            "translation error: a 'x' b y c");
  // Words and numbers the library writes stay whole; only quotes are cut.
  EXPECT_EQ(translation("{} '{}'", {Whole{long_number}, long_name}).message(),
            long_number + " '" + long_name.substr(0, kQuoteBytes) + "... (800 more bytes cut)'");
}

// Each refusal of a reader quotes at most `kQuoteBytes` of its input per quote, starting where
// the quoted input starts, however long that input, with characters of any width at the cut.
TEST(Refusal, ReadersQuoteABoundedPieceOfTheirInput) {
  struct Case {
    bool lp;
    std::string before;  // the text before the long run
    std::string after;   // the text after it
    std::string start;   // the message up to the first bytes of the run
  };
  const Case cases[] = {
      {true, "Minimize\n ", "", "translation error: unexpected rest in LP file:  "},
      {true, "Min\n x\nSubject To\n c: x + ", "\nEnd",
       "translation error: No comparison operator found in constraint: c: x + "},
      {true, "Min\n x\nSubject To\n c: x <= ", "\nEnd", "translation error: Invalid RHS value ' "},
      {true, "Min\n x\nSubject To\n ", " z: x >= 1\nEnd",
       "translation error: LP files cannot carry the constraint name '"},
      {false, "NAME t\nROWS\n N obj\nCOLUMNS\n x obj 1 ", "\nENDATA",
       "translation error: Invalid COLUMNS line (not 3 or 5 fields): x obj 1 "},
      {false, "NAME t\nROWS\n N obj\nCOLUMNS\n x obj 1\nQUADOBJ\n x ", " 2\nENDATA",
       "variable does not exist: "},
  };
  for (const Case& c : cases) {
    for (const std::string_view character : {"y", "\u00e9", "\u20ac", "\U0001F600"}) {
      std::string run;
      while (run.size() < 100'000) run += character;
      run += '(';  // a name of other readers, and no comparator or name of this one
      const std::string text = c.before + run + c.after;
      SCOPED_TRACE(c.before + "... " + c.after);
      Result<core::Model> m = c.lp ? LpTranslator::translate(text) : MpsTranslator::translate(text);
      ASSERT_FALSE(m);
      const std::string message = m.error().display();
      EXPECT_TRUE(message.starts_with(c.start + run.substr(0, 16))) << message.substr(0, 200);
      // At most two quotes, and the words after the last.
      EXPECT_LE(message.size(), c.start.size() + 2 * kQuoteBytes + 120) << message.substr(0, 200);
      EXPECT_NE(message.find(" more bytes cut)"), std::string::npos);
      EXPECT_TRUE(error::shows_as_is(message));
    }
  }
}

}  // namespace
}  // namespace zelkmodel::translate::internal
