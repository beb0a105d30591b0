// Solutions from bit strings and their counts.
#include <string>
#include <unordered_map>

#include "zelkmodel/core/solution.hpp"

namespace zelkmodel::core {
namespace {

ZelkModelError translation(const char* text) {
  return ZelkModelError(ErrorKind::Translation, std::string(text));
}

// The first bit string that is not one byte per name of `width` names or holds a character
// other than "0" and "1", as its error.
Status check_bit_strings(std::span<const Solution::BitCount> data, std::size_t width) {
  // Strings are tested in order and the length comes before the characters, so a string wrong in
  // both ways reports its length. An empty string passes when `width` is 0.
  for (std::size_t i = 0; i < data.size(); ++i) {
    const std::string& bits = data[i].first;
    if (bits.size() != width) {
      return fail(ErrorKind::SampleIncorrectLength,
                  "sample at index '" + std::to_string(i) + "' has an unexpected length");
    }
    if (bits.find_first_not_of("01") != std::string::npos) {
      return std::unexpected(translation("unexpected char in bitstring."));
    }
  }
  return {};
}

}  // namespace

// Columns follow the order `env.sort` returns, while characters follow `order`; `target` maps a
// character's position to its column. The checks on names, bit order and strings come before any
// value is stored, so an error never leaves a partly filled solution.
Result<Solution> Solution::from_bit_counts(const ArcEnv& env, std::span<const std::string> order,
                                           std::string_view bit_order,
                                           std::span<const BitCount> data) {
  Result<std::vector<std::string>> sorted = env.sort({order.begin(), order.end()});
  if (!sorted) return std::unexpected(std::move(sorted.error()));
  // A name given twice has one column, at its first place.
  std::vector<ColumnSpec> specs;
  // The keys are views into the strings of `sorted`, which must stay alive and unchanged as long
  // as `index` is used.
  std::unordered_map<std::string_view, std::size_t> index;
  for (const std::string& name : *sorted) {
    const Result<types::Vtype> vtype = env.vtype_of(name);
    if (!vtype) return std::unexpected(vtype.error());
    if (*vtype != types::Vtype::Binary && *vtype != types::Vtype::Spin) {
      return std::unexpected(
          translation("solution contains reference to non-binary or non-spin variables."));
    }
    // `emplace` leaves an existing entry alone and reports false, so a repeated name adds no spec.
    // `specs.size()` is the position that the next spec pushed will take.
    if (index.emplace(name, specs.size()).second) {
      specs.push_back({name, *vtype == types::Vtype::Binary ? ColKind::Binary : ColKind::Spin});
    }
  }
  if (bit_order != "LTR" && bit_order != "RTL") {
    return std::unexpected(translation("`bit_order` must be 'RTL' or 'LTR'."));
  }
  // The width is `order.size()`, repeated names included. The fill loop below indexes `target` by
  // character position without a bounds check and relies on this test.
  if (Status st = check_bit_strings(data, order.size()); !st) return std::unexpected(st.error());
  std::vector<std::size_t> target(order.size());
  std::vector<std::size_t> fills(specs.size());
  // For `order` {b, a, b} with columns a = 0 and b = 1, `target` becomes {1, 0, 1} and `fills` {1,
  // 2}.
  for (std::size_t k = 0; k < order.size(); ++k) ++fills[target[k] = index.at(order[k])];
  if (!data.empty()) {
    for (std::size_t i = 0; i < specs.size(); ++i) {
      // A name given twice would have two characters writing the same cell. With 3 samples, its
      // fill of 2 is reported as 6 values found. Without samples there is nothing to conflict, and
      // the repeated name just gets one empty column.
      if (fills[i] != 1) {
        return fail(ErrorKind::SampleIncorrectLength,
                    "expected a value of '" + specs[i].name + "' in each of the " +
                        std::to_string(data.size()) + " samples, found " +
                        std::to_string(fills[i] * data.size()));
      }
    }
  }
  // Both kinds take a byte: "1" is 1 in a Binary column and -1 in a Spin one, "0" is 0 or 1.
  std::vector<std::vector<std::uint8_t>> bytes(specs.size(),
                                                std::vector<std::uint8_t>(data.size()));
  std::vector<std::uint8_t> one(specs.size());
  std::vector<std::uint8_t> zero(specs.size());
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const bool spin = specs[i].kind == ColKind::Spin;
    one[i] = spin ? static_cast<std::uint8_t>(-1) : 1;
    zero[i] = spin ? 1 : 0;
  }
  const bool left_to_right = bit_order == "LTR";
  Solution s;
  s.counts.reserve(data.size());
  for (std::size_t r = 0; r < data.size(); ++r) {
    const std::string& bits = data[r].first;
    for (std::size_t k = 0; k < bits.size(); ++k) {
      // With "RTL" the last character belongs to the first name of `order`: for "001", k = 0 reads
      // the "1".
      const char c = left_to_right ? bits[k] : bits[bits.size() - 1 - k];
      const std::size_t i = target[k];
      // Storage is by column, then row, so each inner vector can become a column as a whole.
      bytes[i][r] = c == '1' ? one[i] : zero[i];
    }
    s.counts.push_back(data[r].second);
  }
  for (std::size_t i = 0; i < specs.size(); ++i) {
    // Binary bytes are moved as they are. A Spin column needs a vector of another element type, so
    // its bytes are converted one by one, and 255 becomes -1 again.
    std::vector<std::uint8_t>& b = bytes[i];
    s.put_column(specs[i].name,
                 specs[i].kind == ColKind::Binary
                     ? Column::of<std::uint8_t>(std::move(b))
                     : Column::of<std::int8_t>(std::vector<std::int8_t>(b.begin(), b.end())));
  }
  return s;
}

}  // namespace zelkmodel::core
