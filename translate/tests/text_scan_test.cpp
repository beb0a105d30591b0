// The shared scanners: number texts, Unicode trimming and keyword upper-casing.
#include "model/text_scan.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace zelkmodel::translate::internal {
namespace {

TEST(TextScan, NumberTexts) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  const Case cases[] = {
      {"12", 12.0},           {"-3.5", -3.5},
      {"+.5", 0.5},           {"7.", 7.0},
      {"1e-05", 1e-05},       {"2.5E+3", 2500},
      {"-0", -0.0},           {"inf", kInf},
      {"-Infinity", -kInf},   {"1e999", kInf},
      {"-1e999", -kInf},      {"1e-999", 0.0},
      {"4.9e-324", 4.9e-324}, {"", std::nullopt},
      {"+", std::nullopt},    {".", std::nullopt},
      {"1..2", std::nullopt}, {"1.2.3", std::nullopt},
      {"1e", std::nullopt},   {"e5", std::nullopt},
      {"1 2", std::nullopt},  {"0x10", std::nullopt},
      {"--1", std::nullopt},  {"infinit", std::nullopt},
      {"1,5", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<double> v = parse_number(c.text);
    ASSERT_EQ(v.has_value(), c.value.has_value());
    if (v) {
      EXPECT_EQ(*v, *c.value);
      EXPECT_EQ(std::signbit(*v), std::signbit(*c.value));
    }
  }
  EXPECT_TRUE(std::isnan(*parse_number("NaN")));
  EXPECT_TRUE(std::isnan(*parse_number("-nan")));
}

TEST(TextScan, TrimAndWordsUseUnicodeWhiteSpace) {
  EXPECT_EQ(trim("\u3000\t x y \u00a0\r"), "x y");
  EXPECT_EQ(trim(" \u2003 "), "");
  EXPECT_EQ(trim("\xff "), "\xff");  // a stray byte is kept, not read past
  EXPECT_EQ(split_words("a\u2028b  c"), (std::vector<std::string_view>{"a", "b", "c"}));
}

TEST(TextScan, KeywordUpperMapsToAsciiOnlyWhatUpperCasesToAscii) {
  EXPECT_EQ(keyword_upper("Subject To"), "SUBJECT TO");
  EXPECT_EQ(keyword_upper("\ufb06"), "ST");     // the ligature st
  EXPECT_EQ(keyword_upper("\u017fos"), "SOS");  // long s
  EXPECT_EQ(keyword_upper("gro\u00df"), "GROSS");
  EXPECT_EQ(keyword_upper("\u00e9"), "\u00c9");  // stays non-ASCII
  EXPECT_EQ(keyword_upper("\u212a"), "\u212a");  // the Kelvin sign is no K
}

TEST(TextScan, LettersAndDigits) {
  EXPECT_TRUE(is_alphabetic(U'\u00e9'));
  EXPECT_TRUE(is_alphabetic(U'\u24b6'));  // circled A: alphabetic without being a letter
  EXPECT_FALSE(is_alphabetic(U'_'));
  EXPECT_TRUE(is_numeric(U'\u00bd'));  // vulgar fraction one half
  EXPECT_TRUE(is_numeric(U'\u0663'));  // Arabic-Indic digit three
  EXPECT_FALSE(is_numeric(U'x'));
}

}  // namespace
}  // namespace zelkmodel::translate::internal
