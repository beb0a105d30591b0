/*
 * Turns the binary variables of a version 0 environment message, and their inverted twins, into
 * records. The message links a twin to its partner by name alone, so the binaries are recorded
 * first, then sorted by name, and each twin is looked up among them by binary search. Both
 * partners end up holding the other's id.
 */
#include <algorithm>
#include <string>

#include "versions/v0/environment.hpp"
#include "zelkmodel/core/polled_sort.hpp"
#include "zelkmodel/error/bounded_quote.hpp"

namespace zelkmodel::serializer::v0 {

using core::Variable;
using core::Vtype;

Status SerEnvironment::add_binaries(internal::Records& records, core::CancelPoll& poll) const {
  // Must come first: the loop below reads `binary_names[j]` for each id without a check of its
  // own.
  if (Status s = check_binary_names(); !s) return s;
  for (std::size_t j = 0; j < binary.size(); ++j) {
    if (poll.cancelled()) return core::interrupted();
    Result<Variable> v = Variable::create(binary_names[j], Vtype::Binary, std::nullopt);
    if (!v) return std::unexpected(std::move(v.error()));
    records.emplace_back(binary[j], std::move(*v));
  }
  // Guards the indexing of the twin loop; surplus names are not refused, just left unread.
  if (inverted_binary_names.size() < inverted_binary.size()) {
    return fail(ErrorKind::Decoding, "inverted_binary_names is shorter than inverted_binary");
  }
  if (inverted_binary.empty()) return {};
  // Binary records by name; sorted rather than hashed, so that chosen names cannot slow it.
  std::vector<std::pair<std::string_view, std::size_t>> binaries;
  binaries.reserve(records.size());
  for (std::size_t k = 0; k < records.size(); ++k) {
    binaries.emplace_back(records[k].second.name.view(), k);
  }
  if (!core::polled_stable_sort(binaries.begin(), binaries.end(), std::less<>(), poll)) {
    return core::interrupted();
  }
  for (std::size_t j = 0; j < inverted_binary.size(); ++j) {
    if (poll.cancelled()) return core::interrupted();
    const std::string_view name = inverted_binary_names[j];
    // Index 0 makes the probe the least pair with that name, so among equal names the earliest
    // record is found.
    const auto it = name.starts_with('~') ? std::ranges::lower_bound(
                                                binaries, std::pair{name.substr(1), std::size_t{0}})
                                          : binaries.end();
    // The end test has to come first: it also covers an empty name, on which `substr(1)` would
    // throw.
    if (it == binaries.end() || it->first != name.substr(1)) {
      return fail(ErrorKind::Decoding,
                  "inverted variable " + error::quote(name) + " has no binary variable to invert");
    }
    Result<Variable> twin = Variable::create(name, Vtype::InvertedBinary, std::nullopt);
    if (!twin) return std::unexpected(std::move(twin.error()));
    // With "x" at id 3 and "~x" at id 4, the twin gets 3 and "x" gets 4.
    twin->inverted = records[it->second].first;
    records[it->second].second.inverted = inverted_binary[j];
    records.emplace_back(inverted_binary[j], std::move(*twin));
  }
  return {};
}

}  // namespace zelkmodel::serializer::v0
