/*
 * Maps a value source to its fixed text; whatever is not Raw reads as obj_values.
 */
#include "zelkmodel/core/value_source.hpp"

namespace zelkmodel::core {

std::string_view text(ValueSource source) noexcept {
  return source == ValueSource::Raw ? "raw_energies" : "obj_values";
}

}  // namespace zelkmodel::core
