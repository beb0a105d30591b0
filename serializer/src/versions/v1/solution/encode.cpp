/*
 * Packs a solution into its message and writes it. `fill` does the work that can fail or needs
 * packing: the timing, the bits of Binary and Spin columns, and the two result matrices.
 * `write_fields` takes everything else from the solution through the stored pointer. Columns and
 * result maps are walked in the same order for names, codes and values, since the reader matches
 * them by position alone.
 */
#include "zelkmodel/serializer/encode.hpp"

#include <cstdint>
#include <limits>
#include <ranges>
#include <string>

#include "versions/v1/solution.hpp"
#include "zelkmodel/error/bounded_quote.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::serializer::v1 {
namespace {

using core::ColKind;

// The saturating byte conversions read as 1 (Binary) and -1 (Spin) on exactly these ranges.
bool binary_bit(double v) { return v >= 1.0 && v < 2.0; }
// Anything outside the range, such as 0.0, -2.0 or NaN, gives a clear bit and so reads back as +1,
// while -1.5 reads back as -1.
bool spin_bit(double v) { return v <= -1.0 && v > -2.0; }

// Converting an out-of-range double to an integer is undefined, so the limits are tested first.
// 2^63 is exact as a double but one above the int64 maximum, hence `>=`; -2^63 itself fits, hence
// `<`. In between the cast truncates: -2.7 becomes -2.
std::int64_t saturated_int64(double v) {
  constexpr double kTwo63 = 9223372036854775808.0;
  if (v != v) return 0;
  if (v >= kTwo63) return std::numeric_limits<std::int64_t>::max();
  if (v < -kTwo63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

ZelkModelError ragged(std::string_view what, std::string_view name, std::size_t length,
                      std::uint64_t rows) {
  std::string text = "cannot encode: ";
  text += what;
  text += " '";
  error::append_quote(text, name);  // the name may come from a blob
  text += "' has ";
  types::append_integer(text, static_cast<std::uint64_t>(length));
  text += " entries for ";
  types::append_integer(text, rows);
  text += " rows";
  return ZelkModelError(ErrorKind::Computation, std::move(text));
}

// Result lists have one entry per row, except the leftovers of a solution whose columns were
// all removed, which has no rows to write them to.
Result<internal::BitVec> result_matrix(const core::ResultMap& map, std::uint64_t rows,
                                       std::string_view what) {
  const std::size_t n = map.size();
  // Starts with every bit set and clears the failures, so a list shorter than `rows` counts as
  // satisfied in its remaining rows. With 3 names, a failure of name 1 in row 1 clears bit 1 * 3 +
  // 1 = 4.
  internal::BitVec matrix(static_cast<std::size_t>(rows) * n, true);
  std::size_t j = 0;
  for (const auto& [name, flags] : map) {
    // Also keeps `i * n + j` inside the matrix, as `i` stays below `rows`.
    if (flags.size() > rows) return std::unexpected(ragged(what, name, flags.size(), rows));
    for (std::size_t i = 0; i < flags.size(); ++i) {
      if (!flags[i]) matrix.set(i * n + j, false);
    }
    ++j;
  }
  return matrix;
}

// The result is a lazy view onto the map's own keys, so the map must outlive it.
auto names_of(const auto& map) {
  return map |
         std::views::transform([](const auto& entry) -> std::string_view { return entry.first; });
}

}  // namespace

static_assert(Creatable<SerSolution, core::Solution>);
static_assert(BytesEncodable<SerSolution>);

Result<SerSolution> SerSolution::create(const core::Solution& solution) {
  SerSolution m;
  if (Status s = m.fill(solution); !s) return std::unexpected(std::move(s.error()));
  return m;
}

Status SerSolution::fill(const core::Solution& s) {
  solution = &s;
  num_samples = s.num_rows();
  sense = types::text(s.sense());
  if (s.timing()) {
    Result<v0::SerTiming> t = v0::SerTiming::create(*s.timing());
    if (!t) return std::unexpected(std::move(t.error()));
    timing = *t;
  }
  sample_types.reserve(s.columns().size());
  for (const auto& [name, column] : s.columns()) {
    // The kind's number goes on the wire as it is, and the reader takes 0 to 3 as Binary, Spin,
    // Integer and Real; renumbering the enum would change the format. Integer and Real columns add
    // only this code here.
    sample_types.push_back(static_cast<std::uint8_t>(column.kind()));
    if (column.kind() == ColKind::Binary) {
      ++n_bins;
      for (const double v : column.values()) bins.push_back(binary_bit(v));
    } else if (column.kind() == ColKind::Spin) {
      ++n_spins;
      for (const double v : column.values()) spins.push_back(spin_bit(v));
    }
  }
  Result<internal::BitVec> c = result_matrix(s.constraints(), num_samples, "constraint result");
  if (!c) return std::unexpected(std::move(c.error()));
  constraints = std::move(*c);
  Result<internal::BitVec> b =
      result_matrix(s.variable_bounds(), num_samples, "variable bound result");
  if (!b) return std::unexpected(std::move(b.error()));
  variable_bounds = std::move(*b);
  return {};
}

template <class Sink>
void SerSolution::write_fields(Sink& sink) const {
  // Gathers the columns of one kind into one run of values, in column order, which is how the
  // reader's positions expect them.
  const auto values_of_kind = [this](auto& inner, ColKind kind, auto&& write_value) {
    for (const auto& [name, column] : solution->columns()) {
      if (column.kind() != kind) continue;
      for (const double v : column.values()) write_value(inner, v);
    }
  };
  sink.uint64_field(1, num_samples);
  sink.repeated_strings(2, names_of(solution->columns()));
  sink.string_field(3, sense);
  if (timing) timing->write_nested(sink, 4);
  sink.bytes_field(5, sample_types);
  sink.bytes_field(6, bins.bytes());
  sink.uint64_field(7, n_bins);
  sink.bytes_field(8, spins.bytes());
  sink.uint64_field(9, n_spins);
  // The doubles are converted while being written, so no int64 copy of the columns is built; with
  // no values the field is left out.
  sink.nested(
      10,
      [&](auto& inner) {
        values_of_kind(inner, ColKind::Integer, [](auto& out, double v) {
          out.raw_varint(varint_value(saturated_int64(v)));
        });
      },
      Presence::WhenNotEmpty);
  sink.nested(
      11,
      [&](auto& inner) {
        values_of_kind(inner, ColKind::Real, [](auto& out, double v) { out.raw_double(v); });
      },
      Presence::WhenNotEmpty);
  sink.packed_varints(12, solution->counts());
  // An absent list writes nothing, and the reader takes an empty list as absent.
  if (solution->obj_values()) sink.packed_doubles(13, *solution->obj_values());
  if (solution->raw_energies()) sink.packed_doubles(14, *solution->raw_energies());
  sink.bytes_field(17, constraints.bytes());
  sink.uint64_field(18, solution->constraints().size());
  sink.bytes_field(19, variable_bounds.bytes());
  sink.uint64_field(20, solution->variable_bounds().size());
  sink.repeated_strings(21, names_of(solution->constraints()));
  sink.repeated_strings(22, names_of(solution->variable_bounds()));
}

// The template body is visible only here, so the sinks used elsewhere need these instantiations to
// link.
template void SerSolution::write_fields(SizeCounter&) const;
template void SerSolution::write_fields(WireWriter&) const;

Bytes SerSolution::encode_to_bytes() const {
  return encode_message([this](auto& sink) { write_fields(sink); });
}

}  // namespace zelkmodel::serializer::v1
