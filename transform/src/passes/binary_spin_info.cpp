/*
 * Sets up the record of a binary/spin conversion from its target type: the old type is the
 * opposite one, and any other target is refused with a message. The name map stays empty for the
 * pass to fill.
 */
#include "zelkmodel/transform/binary_spin_info.hpp"

namespace zelkmodel::transform {

std::expected<BinarySpinInfo, std::string> BinarySpinInfo::try_new(types::Vtype vtype) {
  BinarySpinInfo info;
  switch (vtype) {
    case types::Vtype::Binary:
      info.old_vtype = types::Vtype::Spin;
      info.new_vtype = types::Vtype::Binary;
      return info;
    case types::Vtype::Spin:
      info.old_vtype = types::Vtype::Binary;
      info.new_vtype = types::Vtype::Spin;
      return info;
    default:
      return std::unexpected("Vtype '" + std::string(types::text(vtype)) + "' not supported.");
  }
}

}  // namespace zelkmodel::transform
