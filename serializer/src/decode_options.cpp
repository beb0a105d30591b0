/*
 * Checks decode settings before a `DecodeOptions` is built from them, reporting bad ones as a
 * `Decoding` error.
 */
#include "zelkmodel/serializer/decode_options.hpp"

#include <string>

#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::serializer {

Result<DecodeOptions> DecodeOptions::create(const DecodeSettings& settings) {
  // Either value at 0 is refused, so 1 is the least accepted.
  if (settings.schedule.first == 0 || settings.schedule.window == 0) {
    return fail(ErrorKind::Decoding,
                "a look schedule needs a first look and a window of one byte at least");
  }
  // A depth equal to `kMostDepth` still passes.
  if (settings.depth > kMostDepth) {
    std::string text = "a nesting depth of ";
    types::append_integer(text, std::uint64_t{settings.depth});
    text += " is above the most, ";
    types::append_integer(text, std::uint64_t{kMostDepth});
    return fail(ErrorKind::Decoding, std::move(text));
  }
  return DecodeOptions(settings);
}

}  // namespace zelkmodel::serializer
