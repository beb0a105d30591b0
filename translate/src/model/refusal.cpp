#include "model/refusal.hpp"

#include <utility>

#include "zelkmodel/error/internal_fault.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::translate::internal {
namespace {

constexpr std::size_t kCoreMessageBytes = kQuoteBytes + kCoreWordsBytes;

bool is_continuation(char c) noexcept { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// `append_quote` with `most` in place of `kQuoteBytes`.
void append_cut(std::string& text, std::string_view quote, std::size_t most) {
  if (quote.size() <= most) {
    text += quote;
    return;
  }
  // Back to the start of the character that the bound splits; a UTF-8 character has at
  // most three continuation bytes (text that is no UTF-8 is cut where the steps end).
  std::size_t end = most;
  for (int step = 0; step < 3 && is_continuation(quote[end]); ++step) --end;
  text += quote.substr(0, end);
  const std::size_t left = quote.size() - end;
  text += "... (";
  types::append_integer(text, std::uint64_t{left});
  text += left == 1 ? " more byte cut)" : " more bytes cut)";
}

std::string cut(std::string_view quote, std::size_t most) {
  std::string out;
  append_cut(out, quote, most);
  return out;
}

}  // namespace

void append_quote(std::string& text, std::string_view quote) {
  append_cut(text, quote, kQuoteBytes);
}

ZelkModelError translation(std::string_view pattern, std::initializer_list<Piece> pieces) {
  std::string text;
  const Piece* next = pieces.begin();
  for (std::size_t at = pattern.find("{}"); at != std::string_view::npos; at = pattern.find("{}")) {
    if (next == pieces.end()) error::internal_fault("a refusal has more places than pieces");
    text += pattern.substr(0, at);
    if (next->whole) {
      text += next->text;
    } else {
      append_quote(text, next->text);
    }
    ++next;
    pattern.remove_prefix(at + 2);
  }
  if (next != pieces.end()) error::internal_fault("a refusal has more pieces than places");
  text += pattern;
  return ZelkModelError(ErrorKind::Translation, std::move(text));
}

ZelkModelError bounded(ZelkModelError error) {
  if (error.kind() == ErrorKind::Translation) return error;
  if (error.name().size() <= kQuoteBytes && error.message().size() <= kCoreMessageBytes) {
    return error;
  }
  switch (payload_of(error.kind())) {
    case error::Payload::Message:
      return ZelkModelError(error.kind(), cut(error.message(), kCoreMessageBytes));
    case error::Payload::NameAndMessage:
      return ZelkModelError(error.kind(), cut(error.name(), kQuoteBytes),
                            cut(error.message(), kCoreMessageBytes));
    case error::Payload::None:
      break;
  }
  return error;
}

}  // namespace zelkmodel::translate::internal
