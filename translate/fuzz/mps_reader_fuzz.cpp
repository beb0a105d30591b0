// libFuzzer target: any input gives a model or an error, never a fault; an error shows its
// quotes of the input escaped and bounded.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shown_refusal.hpp"
#include "zelkmodel/translate/mps_translator.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = zelkmodel::translate::MpsTranslator::translate(text);
  if (!read) zelkmodel::translate::fuzz::check_shown(read.error());
  return 0;
}
