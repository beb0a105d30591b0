// libFuzzer target: any input gives a model or an error, never a fault; an error shows its
// quotes of the input escaped and bounded.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shown_refusal.hpp"
#include "zelkmodel/translate/lp_translator.hpp"

namespace {

// Products of bracketed sums are expanded term by term, so a few hundred bytes can ask for
// millions of terms: more than any reader builds within the fuzzing timeout under the
// sanitizers. What such products may cost is the reader's product limit, tested with the
// reader; here inputs with more brackets than this are left out, so that the timeout keeps
// catching other slow paths.
constexpr std::ptrdiff_t kMostBrackets = 6;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (std::ranges::count_if(text, [](char c) { return c == '(' || c == '['; }) > kMostBrackets) {
    return -1;  // not added to the corpus
  }
  const auto read = zelkmodel::translate::LpTranslator::translate(text);
  if (!read) zelkmodel::translate::fuzz::check_shown(read.error());
  return 0;
}
