/*
 * Rebuilds the Binary variables and their twins as records. Flags belong to variables by position,
 * twin ids only to the true flags, so the two lists advance at different speeds. A variable and
 * its twin each store the other's id, and a failure leaves the records appended earlier in place.
 */
#include "versions/v1/environment.hpp"

namespace zelkmodel::serializer::v1 {

using core::Variable;
using core::Vtype;

Status SerEnvironment::add_binaries(internal::Records& records, core::CancelPoll& poll) const {
  if (Status s = check_binary_names(); !s) return s;
  const bool with_twins = !binary_is_inverted.empty();
  // Only a shortage is refused; flags beyond the last variable are not read.
  if (with_twins && binary_is_inverted.size() < binary.size()) {
    return fail(ErrorKind::Decoding, "binary_is_inverted is shorter than binary");
  }
  std::size_t next_twin = 0;
  for (std::size_t j = 0; j < binary.size(); ++j) {
    if (poll.cancelled()) return core::interrupted();
    Result<Variable> variable = Variable::create(binary_names[j], Vtype::Binary, std::nullopt);
    if (!variable) return std::unexpected(std::move(variable.error()));
    if (with_twins && binary_is_inverted[j]) {
      if (next_twin == inverted_binary.size()) {
        return fail(ErrorKind::Decoding,
                    "inverted_binary is shorter than the true flags of binary_is_inverted");
      }
      // With flags true, false, true and twin ids 7, 9, variable 0 gets 7 and variable 2 gets 9.
      const core::VarId twin_id = inverted_binary[next_twin++];
      Result<Variable> twin =
          Variable::create(variable->name.inverted().view(), Vtype::InvertedBinary, std::nullopt);
      if (!twin) return std::unexpected(std::move(twin.error()));
      variable->inverted = twin_id;
      twin->inverted = binary[j];
      records.emplace_back(twin_id, std::move(*twin));
    }
    records.emplace_back(binary[j], std::move(*variable));
  }
  return {};
}

}  // namespace zelkmodel::serializer::v1
