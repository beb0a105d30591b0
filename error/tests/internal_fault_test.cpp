// A fault's message may quote whatever the code had at hand (a column name from a blob, a
// key): what a C++ caller reads of it is shown as every error text is.
#include "zelkmodel/error/internal_fault.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "zelkmodel/error/bounded_quote.hpp"

namespace zelkmodel::error {
namespace {

std::string what_of(const std::string& message) {
  try {
    internal_fault(message);
  } catch (const InternalFault& fault) {
    const std::string what = fault.what();
    const CutNote note = fault.cut_note();
    if (note.bytes == 0) return what;
    EXPECT_EQ(what.substr(note.at), "... (" + std::to_string(note.bytes) + " more bytes cut)");
    return what;
  }
  ADD_FAILURE() << "no fault thrown";
  return {};
}

TEST(InternalFault, WhatShowsTheMessageEscapedAndWithinTheBound) {
  const std::string raw_head = "row 3 is beyond the end of column '\x1b]0;t\x07\u202e";
  const std::string shown_head = "row 3 is beyond the end of column '\\u{1b}]0;t\\u{7}\\u{202e}";
  const std::string message = raw_head + std::string(100000, 'n') + "'";
  const std::string what = what_of(message);
  EXPECT_TRUE(shows_as_is(what));
  EXPECT_LE(what.size(), kErrorTextBytes);
  ASSERT_TRUE(what.starts_with(shown_head));
  const std::size_t note = what.find("... (");
  ASSERT_NE(note, std::string::npos);
  const std::size_t shown_n = note - shown_head.size();
  EXPECT_EQ(what.substr(shown_head.size(), shown_n), std::string(shown_n, 'n'));
  EXPECT_EQ(
      what.substr(note),
      "... (" + std::to_string(message.size() - raw_head.size() - shown_n) + " more bytes cut)");
}

TEST(InternalFault, WhatKeepsAMessageThatNeedsNothingByteForByte) {
  const std::string messages[] = {"no column named 'x'", "tab\t and {} \\u{1b}",
                                  std::string(kErrorTextBytes, 'w')};
  for (const std::string& message : messages) {
    SCOPED_TRACE(message.substr(0, 40));
    EXPECT_EQ(what_of(message), message);
  }
}

}  // namespace
}  // namespace zelkmodel::error
