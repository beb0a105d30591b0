/*
 * Turns a wire type into static text, which the reader's mismatch errors quote for both the type
 * found and the type expected.
 */
#include "zelkmodel/serializer/wire_format.hpp"

namespace zelkmodel::serializer {

std::string_view wire_type_name(WireType type) noexcept {
  switch (type) {
    case WireType::Varint:
      return "Varint";
    case WireType::SixtyFourBit:
      return "SixtyFourBit";
    case WireType::LengthDelimited:
      return "LengthDelimited";
    case WireType::StartGroup:
      return "StartGroup";
    case WireType::EndGroup:
      return "EndGroup";
    case WireType::ThirtyTwoBit:
      return "ThirtyTwoBit";
  }
  // Reached only by a value matching no case; read_key refuses types above 5 before casting.
  return "?";
}

}  // namespace zelkmodel::serializer
