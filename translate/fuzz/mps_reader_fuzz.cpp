// libFuzzer target: any input gives a model or an error, never a fault.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zelkmodel/translate/mps_translator.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)zelkmodel::translate::MpsTranslator::translate(text);
  return 0;
}
