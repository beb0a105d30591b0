// A quote of outside input shows every character a terminal acts on or hides as an escape,
// keeps everything else byte for byte, and is bounded, cut at a whole character or escape.
#include "zelkmodel/error/bounded_quote.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace zelkmodel::error {
namespace {

TEST(BoundedQuote, EscapesWhatATerminalActsOnOrHides) {
  struct Case {
    std::string_view input;
    std::string_view shown;
  };
  const Case cases[] = {
      // Kept as they stand: tab, line feed, printable ASCII (backslash included), letters and
      // marks of any script, separators that show.
      {"x\ty\nz", "x\ty\nz"},
      {"a\\u{1b}", "a\\u{1b}"},
      {"\u00e9t\u00e9 \u03a9 \u4e2d \U0001F600 \u0301",
       "\u00e9t\u00e9 \u03a9 \u4e2d \U0001F600 \u0301"},
      {"\u00a0\u2028\u3000", "\u00a0\u2028\u3000"},
      // C0 controls, DEL and C1 controls.
      {"\x1b[2J", "\\u{1b}[2J"},
      {"\x1b]0;title\x07", "\\u{1b}]0;title\\u{7}"},
      {"a\rb", "a\\rb"},
      {std::string_view("\0\x01\x1f", 3), "\\u{0}\\u{1}\\u{1f}"},
      {"\x7f", "\\u{7f}"},
      {"\u0080\u0085\u009b\u009f", "\\u{80}\\u{85}\\u{9b}\\u{9f}"},
      // Format characters: byte-order mark, soft hyphen, zero-width, direction marks and
      // overrides, tags.
      {"\ufeffNAME t", "\\u{feff}NAME t"},
      {"\u00ad\u200b\u200d\u200e\u202e\u2066",
       "\\u{ad}\\u{200b}\\u{200d}\\u{200e}\\u{202e}\\u{2066}"},
      {"\U000E0001\U000E007F", "\\u{e0001}\\u{e007f}"},
      // Bytes that are no UTF-8: a lone continuation, a cut character, an overlong form, a
      // surrogate.
      {"a\x9b"
       "b",
       "a\\x{9b}b"},
      {"\xe2\x82", "\\x{e2}\\x{82}"},
      {"\xc0\xaf", "\\x{c0}\\x{af}"},
      {"\xed\xa0\x80", "\\x{ed}\\x{a0}\\x{80}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(quote(c.input), c.shown);
    EXPECT_EQ(shows_as_is(c.input), c.input == c.shown);
    EXPECT_TRUE(shows_as_is(c.shown));
  }
}

// A quote cut at every alignment of characters of 1 to 4 bytes, and of escapes, against the
// bound: its head is the input's start as shown, whole characters and escapes only, as long
// as that allows, and the count says the bytes of the input left out.
TEST(BoundedQuote, LongQuotesKeepTheirStartUpToAWholeCharacter) {
  struct Unit {
    std::string_view input;
    std::string_view shown;
  };
  const Unit units[] = {{"a", "a"},           {"\u00e9", "\u00e9"},
                        {"\u20ac", "\u20ac"}, {"\U0001F600", "\U0001F600"},
                        {"\x1b", "\\u{1b}"},  {"\ufeff", "\\u{feff}"},
                        {"\r", "\\r"}};
  for (const Unit& unit : units) {
    for (std::size_t shift = 0; shift < 4; ++shift) {
      for (std::size_t count = 0; shift + count * unit.shown.size() < kQuoteBytes + 24; ++count) {
        std::string input(shift, 'x');
        std::string all_shown(shift, 'x');
        for (std::size_t k = 0; k < count; ++k) {
          input += unit.input;
          all_shown += unit.shown;
        }
        SCOPED_TRACE(all_shown);
        std::string text = "at: ";
        append_quote(text, input);
        if (all_shown.size() <= kQuoteBytes) {
          EXPECT_EQ(text, "at: " + all_shown);
          continue;
        }
        const std::size_t dots = text.find("... (");
        ASSERT_NE(dots, std::string::npos);
        const std::string head = text.substr(4, dots - 4);
        const std::size_t whole =
            head.size() < shift ? 0 : (head.size() - shift) / unit.shown.size();
        EXPECT_EQ(head, all_shown.substr(0, shift + whole * unit.shown.size()));
        EXPECT_TRUE(shows_as_is(head));
        EXPECT_LE(head.size(), kQuoteBytes);
        EXPECT_GT(head.size() + unit.shown.size(), kQuoteBytes);
        const std::size_t left = input.size() - shift - whole * unit.input.size();
        EXPECT_EQ(text.substr(dots), "... (" + std::to_string(left) +
                                         (left == 1 ? " more byte cut)" : " more bytes cut)"));
      }
    }
  }
}

// A text that needs nothing of the rule is kept, so escaping twice changes nothing, and a
// shown text carried within a bound that holds it and its note stays as it is. A note in the
// input is no cut: the input is cut at the bound as any other.
TEST(BoundedQuote, ShowingEscapesOnceAndCutsAtTheBound) {
  const std::string inputs[] = {"",
                                "plain words {} \\u{1b}\t",
                                "x\x1b[2J\u202e\ufeff\r\x01",
                                std::string(3000, 'v'),
                                "\u202e" + std::string(500, 'w') + "\x9b",
                                std::string(195, 'v') + "... (3 more bytes cut)"};
  for (const std::string& input : inputs) {
    for (const std::size_t most : {std::size_t{10}, kQuoteBytes, std::size_t{1000}}) {
      SCOPED_TRACE(input.substr(0, 40) + " within " + std::to_string(most));
      const std::string once = shown(input, most);
      EXPECT_TRUE(shows_as_is(once));
      EXPECT_LE(once.size(), most + kCutNoteBytes);
      if (once.size() <= most) {
        EXPECT_EQ(shown(once, most), once);
      }
      EXPECT_EQ(shown(once, most + kCutNoteBytes), once);
      if (most == kQuoteBytes) {
        EXPECT_EQ(once, quote(input));
      }
    }
  }
  EXPECT_EQ(shown(std::string(195, 'v') + "... (3 more bytes cut)", kQuoteBytes),
            std::string(195, 'v') + "... (... (17 more bytes cut)");
}

// A text is shown whole whenever its shown form fits the bound, escapes counted as written;
// only a text that does not fit is cut, where its note fits too, and the note counts the
// bytes of the text left out.
TEST(BoundedQuote, AWholeTextIsCutOnlyWhenItDoesNotFit) {
  const auto escapes = [](int n) {
    std::string all;
    for (int i = 0; i < n; ++i) all += "\\u{1b}";
    return all;
  };
  struct Case {
    std::string text;
    std::string shown;
    std::size_t cut;  // bytes the note counts; 0: none
  };
  const Case cases[] = {
      {std::string(2006, 'w'), std::string(2006, 'w'), 0},
      {std::string(2048, 'w'), std::string(2048, 'w'), 0},
      {std::string(2049, 'w'), std::string(2000, 'w') + "... (49 more bytes cut)", 49},
      {"a\x1b[2J\\u{1b}" + std::string(2030, 'w'), "a\\u{1b}[2J\\u{1b}" + std::string(2030, 'w'),
       0},
      {std::string(341, '\x1b'), escapes(341), 0},
      {std::string(342, '\x1b'), escapes(333) + "... (9 more bytes cut)", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown.substr(0, 40));
    const ShownText s = shown_within(c.text, kErrorTextBytes);
    EXPECT_EQ(s.text, c.shown);
    EXPECT_LE(s.text.size(), kErrorTextBytes);
    EXPECT_EQ(s.note.bytes, c.cut);
    if (c.cut != 0) {
      EXPECT_EQ(s.text.substr(s.note.at), "... (" + std::to_string(c.cut) + " more bytes cut)");
    }
  }
}

// A text carried inside another keeps the note of its cut when the whole fits; a cut of the
// whole ends at that note at the latest, and its note counts every byte gone from what was
// given, those of the earlier cut included. A note that is no earlier cut is text as any.
TEST(BoundedQuote, ACarriedCutIsCountedWhenTheCarrierIsCut) {
  const std::string given(5000, 'v');
  const ShownText inner = shown_within(given, 1000);
  ASSERT_EQ(inner.note.bytes, 5000u - 952u);
  const std::string before = "carried: \x1b";
  const std::string after = "' and " + std::string(100, 'a');
  const std::string carrier = before + inner.text + after;
  const CutNote carried{before.size() + inner.note.at, inner.note.bytes};
  const std::size_t shown_before = before.size() + 5;  // ESC is shown as 6 bytes

  const ShownText whole = shown_within(carrier, kErrorTextBytes, carried);
  EXPECT_EQ(whole.text, "carried: \\u{1b}" + inner.text + after);
  EXPECT_EQ(whole.note.bytes, inner.note.bytes);
  EXPECT_EQ(whole.text.substr(whole.note.at), inner.text.substr(inner.note.at) + after);

  // Cut inside the carried text, and right at its note when all before it fits.
  const std::size_t shown_given[] = {500 - kCutNoteBytes - shown_before, 952};
  for (const std::size_t n : shown_given) {
    SCOPED_TRACE(n);
    const ShownText cut = shown_within(carrier, shown_before + n + kCutNoteBytes, carried);
    const std::size_t gone = given.size() - n + after.size();
    EXPECT_EQ(cut.text, "carried: \\u{1b}" + std::string(n, 'v') + "... (" + std::to_string(gone) +
                            " more bytes cut)");
    EXPECT_EQ(cut.note.at, shown_before + n);
    EXPECT_EQ(cut.note.bytes, gone);
  }
  const std::size_t n = 500 - kCutNoteBytes - shown_before;
  EXPECT_EQ(shown_within(carrier, 500).note.bytes, carrier.size() - before.size() - n);
}

}  // namespace
}  // namespace zelkmodel::error
