/*
 * Reads a solution message in two steps: `parse` gathers the raw fields, and `extract` builds the
 * solution from them. During parsing, `Fixed` turns counts already read into limits for the lists
 * that follow. In `extract`, a `Cursor` deals the value arrays out to the columns in order, then
 * the result matrices are unpacked into maps, feasibility is derived from both maps, and the
 * counts are checked last. One cancellation poll is shared by all of these loops.
 */
#include <algorithm>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "utils/polled_loop.hpp"
#include "utils/solution_reading.hpp"
#include "versions/v1/solution.hpp"
#include "zelkmodel/error/internal_fault.hpp"
#include "zelkmodel/serializer/encode.hpp"
#include "zelkmodel/serializer/wire_reader.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::serializer::v1 {
namespace {

using internal::BitView;
using internal::too_short;

// The read positions of the four value arrays; each kind advances by R per column.
class Cursor {
 public:
  // The products saturate so that huge announced sizes cannot wrap round to a small bit count. The
  // views may still hold fewer bits than asked for, which is why each column is checked before it
  // is read.
  Cursor(const ParsedSolution& m, std::size_t rows, core::CancelPoll& poll)
      : m_(m),
        bins_(m.bins, internal::saturating_mul(m.num_samples, m.n_bins)),
        spins_(m.spins, internal::saturating_mul(m.num_samples, m.n_spins)),
        rows_(rows),
        poll_(poll) {}

  // Takes the next R values of the array that `code` selects and adds them to `s` as column
  // `name`. Columns must be added in message order, because each kind's position depends on the
  // columns of that kind before it: with 3 rows, the second Integer column takes `ints` 3 to 5,
  // however many Binary columns stand between.
  Status add_column(core::Solution& s, std::uint8_t code, std::string_view name) {
    switch (code) {
      case 0: {
        Result<std::vector<double>> v = take_bits(bins_, bin_, "bins", 1.0, 0.0);
        if (!v) return std::unexpected(std::move(v.error()));
        return s.add_binary(name, *v);
      }
      case 1: {
        // A set bit is -1 and a clear one +1, the reverse of what the sign might suggest; the
        // encoder's `spin_bit` uses the same rule.
        Result<std::vector<double>> v = take_bits(spins_, spin_, "spins", -1.0, 1.0);
        if (!v) return std::unexpected(std::move(v.error()));
        return s.add_spin(name, *v);
      }
      case 2: {
        // The check has to come before `subspan`, whose behaviour is undefined when the range runs
        // past the list.
        if (Status st = check("ints", m_.ints.size(), integer_); !st) return st;
        const std::span<const std::int64_t> values = std::span(m_.ints).subspan(integer_, rows_);
        integer_ += rows_;
        Result<core::Column> column = internal::integer_column(values, poll_);
        if (!column) return std::unexpected(std::move(column.error()));
        return s.add_col(name, std::move(*column));
      }
      case 3: {
        if (Status st = check("reals", m_.reals.size(), real_); !st) return st;
        // The copy below is one step without polling inside, so its cost is charged beforehand, at
        // an eighth of a unit per row.
        if (poll_.cancelled(1 + rows_ / 8)) return core::interrupted();
        const auto first = m_.reals.begin() + static_cast<std::ptrdiff_t>(real_);
        real_ += rows_;
        return s.add_real(name, {first, first + static_cast<std::ptrdiff_t>(rows_)});
      }
      case 4:
        // Code 4 adds no column and moves no position, so the columns after it still find their
        // values.
        return {};
      default:
        error::internal_fault("invalid vtype number");
    }
  }

 private:
  // Fails unless R more values follow position `pos` of a list of `have`.
  Status check(std::string_view list, std::size_t have, std::size_t pos) const {
    // The subtraction cannot wrap: a position advances only after this check has passed, so `pos`
    // stays at or below `have`. With 3 rows and 7 values, columns start at 0 and 3; a third finds
    // 7 - 6 = 1 value left and fails, needing 9.
    if (have - pos >= rows_) return {};
    return std::unexpected(too_short(list, have, std::uint64_t{pos} + rows_));
  }

  Result<std::vector<double>> take_bits(const BitView& bits, std::size_t& pos,
                                        std::string_view list, double set, double unset) {
    if (Status st = check(list, bits.size(), pos); !st) return std::unexpected(st.error());
    // Allocated only after the check, so its size is bounded by bits that are really present and
    // not by the announced row count.
    std::vector<double> values(rows_);
    const bool done = internal::polled_blocks(rows_, poll_, [&](std::size_t from, std::size_t to) {
      for (std::size_t r = from; r < to; ++r) values[r] = bits[pos + r] ? set : unset;
    });
    if (!done) return core::interrupted();
    pos += rows_;
    return values;
  }

  const ParsedSolution& m_;
  BitView bins_;
  BitView spins_;
  std::size_t rows_;
  core::CancelPoll& poll_;
  std::size_t bin_ = 0, spin_ = 0, integer_ = 0, real_ = 0;
};

// The matrix of R rows by `n` names, which must be whole: without rows nothing is read.
Result<BitView> result_bits(ByteView bytes, std::uint64_t n, std::size_t rows,
                            std::string_view list) {
  // Saturating again matters here: a wrapped product could look small enough to pass the size test
  // below. For 3 rows of 5 names 15 bits are needed, which two bytes cover and one does not.
  const std::uint64_t need = rows == 0 ? 0 : internal::saturating_mul(rows, n);
  const BitView bits(bytes, need);
  if (bits.size() < need) return std::unexpected(too_short(list, bits.size(), need));
  return bits;
}

// Bit r * n + j is the result of the j-th column of `columns` in row r; names past the first
// n are not used.
Status read_results(const BitView& bits, std::size_t n, Result<internal::ResultColumns> columns,
                    std::size_t rows, core::CancelPoll& poll) {
  // `columns` arrives as a `Result` so that callers can pass the outcome of opening the map
  // straight in; its error is returned before any bit is read.
  if (!columns) return std::unexpected(std::move(columns.error()));
  for (std::size_t r = 0; r < rows; ++r) {
    if (poll.cancelled(1 + columns->size())) return core::interrupted();
    // The stride is `n`, not the number of open columns, since the matrix has a bit for unnamed
    // results too. With n = 3 and two names, row 1 reads bits 3 and 4 and skips bit 5.
    for (std::size_t j = 0; j < columns->size(); ++j) columns->append(j, bits[r * n + j]);
  }
  return {};
}

// The columns of `names` (the first n of them) in `map`.
Result<internal::ResultColumns> named(core::ResultMap& map, std::span<const std::string_view> names,
                                      std::size_t n, std::string_view list, std::size_t rows,
                                      core::CancelPoll& poll) {
  return internal::ResultColumns::open(map, names.first(std::min(n, names.size())), list, rows,
                                       poll);
}

// What the fields read so far fix of the lists that follow them: `FixedRows`, and the names
// of the results.
class Fixed : public internal::FixedRows {
 public:
  // After `field` of `m` was read.
  void note(const ParsedSolution& m, std::uint32_t field) {
    // Limits only help lists that come after the field setting them, as in the writer's tag order:
    // 18 precedes 21, and 20 precedes 22. A count that comes later leaves the earlier list read
    // under the default limit.
    switch (field) {
      case 1:
        note_rows(m.num_samples);
        break;
      case 5:
        note_types(m.sample_types);
        break;
      case 18:
        n_constraints_ = m.n_constraints;
        break;
      case 20:
        n_variable_bounds_ = m.n_variable_bounds;
        break;
      default:
        break;
    }
  }
  [[nodiscard]] Most constraint_names() const { return n_constraints_; }
  [[nodiscard]] Most variable_bound_names() const { return n_variable_bounds_; }

 private:
  Most n_constraints_;
  Most n_variable_bounds_;
};

// The fields of the sample columns and the per-row values, when the current field is one.
void read_values_field(ParsedSolution& m, WireReader& r, const Fixed& fixed) {
  // The arguments 2 and 3 of `fixed.values` are the column codes of Integer and Real, the same
  // ones `Cursor::add_column` switches on.
  switch (r.field()) {
    case 5:
      r.read("sample_types", m.sample_types);
      break;
    case 6:
      r.read("bins", m.bins);
      break;
    case 7:
      r.read("n_bins", m.n_bins);
      break;
    case 8:
      r.read("spins", m.spins);
      break;
    case 9:
      r.read("n_spins", m.n_spins);
      break;
    case 10:
      r.read("ints", m.ints, fixed.values(2));
      break;
    case 11:
      r.read("reals", m.reals, fixed.values(3));
      break;
    case 12:
      r.read("counts", m.counts, fixed.counts());
      break;
    case 13:
      r.read("obj_values", m.obj_values);
      break;
    case 14:
      r.read("raw_energies", m.raw_energies);
      break;
    default:
      break;
  }
}

}  // namespace

static_assert(BytesDecodable<SerSolution, core::Solution>);

Result<ParsedSolution> ParsedSolution::parse(ByteView bytes, const DecodeOptions& options,
                                             EndWatch* watch) {
  Fixed fixed;
  return read_message<ParsedSolution>(
      bytes, "SerSolution", options, watch, [&fixed](ParsedSolution& m, WireReader& r) {
        const std::uint32_t field = r.field();
        switch (field) {
          case 1:
            r.read("num_samples", m.num_samples);
            break;
          case 2:
            r.read("variable_names", m.variable_names);
            break;
          case 3:
            r.read("sense", m.sense);
            break;
          case 4:
            // The nested message is parsed here so that a malformed one fails with the rest, but
            // only its bytes are kept; `extract` decodes them.
            r.read<Occurrence::Singular>("timing", m.timing, nested_parse<&v0::SerTiming::parse>);
            break;
          case 17:
            r.read("constraints", m.constraints);
            break;
          case 18:
            r.read("n_constraints", m.n_constraints);
            break;
          case 19:
            r.read("variable_bounds", m.variable_bounds);
            break;
          case 20:
            r.read("n_variable_bounds", m.n_variable_bounds);
            break;
          case 21:
            r.read("constraint_names", m.constraint_names, fixed.constraint_names());
            break;
          case 22:
            r.read("variable_bound_names", m.variable_bound_names, fixed.variable_bound_names());
            break;
          default:
            read_values_field(m, r, fixed);
            break;
        }
        // Runs after the read, so that the limits come from the value just stored in `m` and apply
        // from the next field on.
        fixed.note(m, field);
      });
}

Result<core::Solution> ParsedSolution::extract(const DecodeOptions& options) const {
  Result<types::Sense> parsed_sense = internal::sense_from_text(sense);
  if (!parsed_sense) return std::unexpected(std::move(parsed_sense.error()));
  core::Solution s = core::Solution::with_sense(*parsed_sense);
  if (!obj_values.empty()) s.set_obj_values(obj_values);
  if (!raw_energies.empty()) s.set_raw_energies(raw_energies);
  if (timing) {
    Result<core::Timing> t = v0::SerTiming::decode_from_bytes(*timing, options);
    if (!t) return std::unexpected(std::move(t.error()));
    s.set_timing(*t);
  }

  // num_samples is only compared with what the arrays hold, never allocated from: every
  // column and every result row takes values that must be present.
  const auto rows = static_cast<std::size_t>(num_samples);
  core::CancelPoll poll;
  // A single cursor serves all columns; a new one per column would start again at the front of
  // every array.
  Cursor cursor(*this, rows, poll);
  const std::size_t num_columns = std::min(sample_types.size(), variable_names.size());
  for (std::size_t i = 0; i < num_columns; ++i) {
    // Polled once per column as well as per value, so a long run of code 4 entries, which read
    // nothing, can still be interrupted.
    if (poll.cancelled()) return core::interrupted();
    if (Status st = cursor.add_column(s, sample_types[i], variable_names[i]); !st) {
      return std::unexpected(std::move(st.error()));
    }
  }
  // For example, 5 rows with no columns and one constraint: the solution would have no rows to
  // match five results, and the setters below would report an internal fault for what is bad
  // input.
  if (rows != 0 && s.columns().empty() && (n_constraints != 0 || n_variable_bounds != 0)) {
    return std::unexpected(internal::corrupt("results are announced for rows no column holds"));
  }
  core::ResultMap constraint_results;
  if (Status st = read_constraints(constraint_results, rows, poll); !st) {
    return std::unexpected(std::move(st.error()));
  }
  core::ResultMap bound_results;
  if (Status st = read_variable_bounds(bound_results, rows, poll); !st) {
    return std::unexpected(std::move(st.error()));
  }
  // Results are read only for rows the columns hold, so they fit.
  const Result<std::optional<std::vector<bool>>> feasible =
      internal::feasibility(constraint_results, bound_results, rows, poll);
  if (!feasible) return std::unexpected(feasible.error());
  // A refusal is a fault of this code and not of the input, because the reads above gave each
  // result list exactly `rows` entries.
  if (!s.set_constraints(std::move(constraint_results)) ||
      !s.set_variable_bounds(std::move(bound_results)) || !s.set_feasible(*feasible)) {
    error::internal_fault("decoded results do not fit the rows");
  }
  // Last, the counts: one per row (or none) and a total that fits, as every solution has.
  if (Status st = s.set_counts(counts); !st) {
    return std::unexpected(internal::counts_refused(std::move(st.error())));
  }
  return s;
}

Status ParsedSolution::read_constraints(core::ResultMap& map, std::size_t rows,
                                        core::CancelPoll& poll) const {
  Result<BitView> bits = result_bits(constraints, n_constraints, rows, "constraints");
  if (!bits) return std::unexpected(std::move(bits.error()));
  // A whole matrix of at least one row bounds n by the bits present.
  const auto n = static_cast<std::size_t>(rows == 0 ? 0 : n_constraints);
  if (n == 0) return {};
  if (!constraint_names.empty()) {
    return read_results(*bits, n, named(map, constraint_names, n, "constraint_names", rows, poll),
                        rows, poll);
  }
  // Names made from positions cost the message nothing, so large numbers of them must be backed by
  // bytes. With 2 rows, n results take 2n bits, about a quarter of a byte each, and are refused
  // once n passes the free limit; from 8 rows on, a whole matrix has at least one byte per result.
  if (n > internal::kFreeNumberedNames && n > constraints.size()) {
    std::string text = "n_constraints announces ";
    types::append_integer(text, std::uint64_t{n});
    text += " results named by position; constraints holds ";
    types::append_integer(text, std::uint64_t{constraints.size()});
    text += " bytes, fewer than one per result";
    return std::unexpected(internal::corrupt(std::move(text)));
  }
  return read_results(*bits, n, internal::ResultColumns::open_numbered(map, n, rows, poll), rows,
                      poll);
}

Status ParsedSolution::read_variable_bounds(core::ResultMap& map, std::size_t rows,
                                            core::CancelPoll& poll) const {
  Result<BitView> bits = result_bits(variable_bounds, n_variable_bounds, rows, "variable_bounds");
  if (!bits) return std::unexpected(std::move(bits.error()));
  const auto n = static_cast<std::size_t>(rows == 0 ? 0 : n_variable_bounds);
  if (n == 0) return {};
  const bool own = !variable_bound_names.empty();
  // Without names of their own, the bounds take `variable_names` by position, counting entries of
  // code 4 that produced no column. Unlike constraints, they have no numbered fallback: results
  // past the last name are dropped.
  return read_results(*bits, n,
                      named(map, own ? variable_bound_names : variable_names, n,
                            own ? "variable_bound_names" : "variable_names", rows, poll),
                      rows, poll);
}

Result<core::Solution> SerSolution::decode_from_bytes(ByteView bytes,
                                                      const DecodeOptions& options) {
  return parse_then_extract<core::Solution, ParsedSolution>(bytes, options);
}

}  // namespace zelkmodel::serializer::v1
