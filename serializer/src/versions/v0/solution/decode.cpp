/*
 * Parses the wire bytes into a message and rebuilds a solution from it. Parsing takes the fields
 * in the order the bytes give them; after each one `Fixed` notes what it settles, and the limits
 * drawn from it bound lists read later. Extraction works on the finished message in a set order:
 * sample columns first, since the solution's row count then measures the result lists, next
 * feasibility from those results, and an inferred sense only after feasibility and raw energies
 * are in place. One cancellation poll is shared by the extraction steps, and the first step that
 * fails ends the whole with its error.
 */
#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <utility>

#include "utils/polled_loop.hpp"
#include "utils/solution_reading.hpp"
#include "versions/v0/solution.hpp"
#include "versions/v0/timing.hpp"
#include "zelkmodel/error/internal_fault.hpp"
#include "zelkmodel/serializer/encode.hpp"
#include "zelkmodel/serializer/wire_reader.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::serializer::v0 {
namespace {

using internal::corrupt;

// Appends a row of results: at most `most_rows` rows, each of at most `most_values` values.
void read_row(WireReader& r, std::string_view name, std::vector<OptBoolVec>& rows, Most most_rows,
              Most most_values) {
  // Asked before the nested message is read, so that a row beyond the limit is not parsed at all.
  if (!r.room_for(name, rows.size(), most_rows)) return;
  OptBoolVec row;
  r.read_message(name, "OptBoolVec", [&](WireReader& sub) {
    while (sub.next()) {
      if (sub.field() != 1) continue;
      // A fresh `BoolVec` for each occurrence, so that a second `vector` in the row replaces the
      // first one instead of adding to its values.
      BoolVec vec;
      sub.read_message("vector", "BoolVec", [&](WireReader& inner) {
        while (inner.next()) {
          if (inner.field() == 1) inner.read("values", vec.values, most_values);
        }
      });
      row.vector = std::move(vec);
    }
  });
  // A row cut short by a failure is dropped, so the list holds only rows that were read to their
  // end.
  if (!r.failed()) rows.push_back(std::move(row));
}

// What the fields read so far fix of the lists that follow them: `FixedRows`, and the results
// per row.
class Fixed : public internal::FixedRows {
 public:
  // After `field` of `m` was read.
  void note(const SerSolution& m, std::uint32_t field) {
    // Only these three fields settle a limit. A list that precedes them in the bytes is read with
    // whatever is known at that point, which is why `extract` checks all the lengths it relies on
    // again.
    switch (field) {
      case 1:
        note_rows(m.num_samples);
        break;
      case 3:
        note_types(m.sample_types);
        break;
      case 15:
        // Taken again after each read of names, so the limit for bound rows grows along with the
        // list of names.
        names_ = m.variable_names.size();
        break;
      default:
        break;
    }
  }
  // A constraint row as many results as the first, a bound row one per variable name.
  [[nodiscard]] static Most constraint_results(const SerSolution& m) {
    // The first row has nothing to be measured against, and a first row without a `vector` gives
    // no width for the later ones. If the first row holds 4 results, each later row may hold at
    // most 4; a shorter one is only caught by `read_constraints`.
    if (m.constraints.empty() || !m.constraints.front().vector) return std::nullopt;
    return m.constraints.front().vector->values.size();
  }
  [[nodiscard]] Most bound_results() const { return names_; }

 private:
  // Unset until the first variable name has been read.
  Most names_;
};

std::string count_text(std::uint64_t n) {
  std::string text;
  types::append_integer(text, n);
  return text;
}

// "bins holds 5 values; 2 columns of 3 rows need 6".
ZelkModelError wrong_length(std::string_view list, std::size_t have, std::size_t columns,
                            std::uint64_t rows) {
  std::string text(list);
  // The product saturates, so a huge row count shows up in the text as the largest number and not
  // as a small, wrapped one.
  text += " holds " + count_text(have) + " values; " + count_text(columns) + " columns of " +
          count_text(rows) + " rows need " + count_text(internal::saturating_mul(columns, rows));
  return corrupt(std::move(text));
}

// Each column k of a type with N columns takes positions k, k + N, ... of its list.
template <class T, class Out>
Result<std::vector<Out>> strided(const std::vector<T>& list, std::size_t k, std::size_t n,
                                 std::size_t rows, core::CancelPoll& poll) {
  // With n = 3 and k = 1, rows 0, 1 and 2 read positions 1, 4 and 7. Neither this allocation nor
  // the indexing below is checked here: the caller must have made sure that `list` holds rows * n
  // values and that k is less than n.
  std::vector<Out> values(rows);
  const bool done = internal::polled_blocks(rows, poll, [&](std::size_t from, std::size_t to) {
    for (std::size_t r = from; r < to; ++r) values[r] = static_cast<Out>(list[r * n + k]);
  });
  // The values filled so far are discarded; a column is handed on complete or not at all.
  if (!done) return core::interrupted();
  return values;
}

// `add(values)` with the strided values of column k, as `strided` takes them.
template <class T, class Out = double, class Add>
Status add_strided(const std::vector<T>& list, std::size_t k, std::size_t n, std::size_t rows,
                   core::CancelPoll& poll, Add&& add) {
  Result<std::vector<Out>> values = strided<T, Out>(list, k, n, rows, poll);
  if (!values) return std::unexpected(std::move(values.error()));
  return add(std::move(*values));
}

// True for an empty list as well, so a message without flags still has its values handed to the
// solution.
bool all_true(const std::vector<bool>& flags) {
  return std::all_of(flags.begin(), flags.end(), [](bool f) { return f; });
}

// False for an empty list, unlike `all_true`, so callers may use `front()` and its `vector` once
// this holds.
bool every_row_has_vector(const std::vector<OptBoolVec>& rows) {
  return !rows.empty() && std::all_of(rows.begin(), rows.end(),
                                      [](const OptBoolVec& r) { return r.vector.has_value(); });
}

Status check_rows(const std::vector<OptBoolVec>& list, std::string_view name, std::size_t rows) {
  if (list.size() == rows) return {};
  return std::unexpected(corrupt(std::string(name) + " holds " + count_text(list.size()) +
                                 " rows; the solution has " + count_text(rows)));
}

// Value j of every row goes to the j-th column of `columns`. Precondition: every row holds
// one value per column.
Status fill_results(const std::vector<OptBoolVec>& list, Result<internal::ResultColumns> columns,
                    core::CancelPoll& poll) {
  // Both callers pass the outcome of opening the columns straight in; a failure there is returned
  // here before any row is read.
  if (!columns) return std::unexpected(std::move(columns.error()));
  for (const OptBoolVec& row : list) {
    // The poll is given the row's width, plus 1 so that rows without results count too.
    if (poll.cancelled(1 + columns->size())) return core::interrupted();
    for (std::size_t j = 0; j < columns->size(); ++j) columns->append(j, row.vector->values[j]);
  }
  return {};
}

// Columns of R rows from the type lists, each list holding exactly R values per column of
// its type, so that no column comes out ragged.
Status add_columns(const SerSolution& m, core::Solution& s, core::CancelPoll& poll) {
  const auto rows = static_cast<std::size_t>(m.num_samples);
  const std::size_t n = std::min(m.sample_types.size(), m.variable_names.size());
  std::array<std::size_t, 4> per_type{};
  for (std::size_t i = 0; i < n; ++i) {
    // Codes from 4 up own no list and must not index `per_type`. They are told apart only in the
    // loop that builds the columns.
    if (m.sample_types[i] < 4) ++per_type[m.sample_types[i]];
  }
  const std::array<std::size_t, 4> lengths{m.bins.size(), m.spins.size(), m.ints.size(),
                                           m.reals.size()};
  constexpr std::array<std::string_view, 4> kLists{"bins", "spins", "ints", "reals"};
  for (std::size_t t = 0; t < 4; ++t) {
    const std::size_t columns = per_type[t];
    // Must hold before `strided` allocates or indexes anything. Dividing avoids the product
    // columns * num_samples, which could overflow: 6 values for 2 columns of 3 rows pass with 6 %
    // 2 = 0 and 6 / 2 = 3, while 5 values fail on the remainder 1. A type without columns is
    // passed over, whatever its list holds.
    if (columns != 0 && (lengths[t] % columns != 0 || lengths[t] / columns != m.num_samples)) {
      return std::unexpected(wrong_length(kLists[t], lengths[t], columns, m.num_samples));
    }
  }
  // The next column number within each type, counted apart from the position i. Codes 0, 1, 0 give
  // the first entry column 0 of `bins`, the second column 0 of `spins` and the third column 1 of
  // `bins`, read with a stride of 2.
  std::array<std::size_t, 4> next{};
  for (std::size_t i = 0; i < n; ++i) {
    if (poll.cancelled()) return core::interrupted();
    const std::uint8_t code = m.sample_types[i];
    const std::string& name = m.variable_names[i];
    Status added;
    switch (code) {
      case 0:
        added =
            add_strided<std::uint8_t>(m.bins, next[0]++, per_type[0], rows, poll,
                                      [&](std::vector<double> v) { return s.add_binary(name, v); });
        break;
      case 1:
        added =
            add_strided<std::int32_t>(m.spins, next[1]++, per_type[1], rows, poll,
                                      [&](std::vector<double> v) { return s.add_spin(name, v); });
        break;
      case 2:
        // Stays in 64-bit integers, where the other types go through double: 2^53 + 1, for one,
        // has no double of its own.
        added = add_strided<std::int64_t, std::int64_t>(
            m.ints, next[2]++, per_type[2], rows, poll, [&](std::vector<std::int64_t> v) -> Status {
              Result<core::Column> column = internal::integer_column(v, poll);
              if (!column) return std::unexpected(std::move(column.error()));
              return s.add_col(name, std::move(*column));
            });
        break;
      case 3:
        added = add_strided<double>(
            m.reals, next[3]++, per_type[3], rows, poll,
            [&](std::vector<double> v) { return s.add_real(name, std::move(v)); });
        break;
      // `added` keeps its initial success, and no `next` counter moves, so the entry leaves the
      // columns after it where they are.
      case 4:
        break;
      default:
        error::internal_fault("invalid vtype number");
    }
    // Columns added before the failure stay in `s`; `extract` gives up the whole solution then.
    if (!added) return added;
  }
  return {};
}

// "c0", "c1", ... for the k results of every row, which must number the rows.
Status read_constraints(const SerSolution& m, std::size_t rows, core::ResultMap& map,
                        core::CancelPoll& poll) {
  // One row without a `vector` makes the whole list count as absent: `map` is left as it came and
  // no error is raised, even if the other rows hold results.
  if (!every_row_has_vector(m.constraints)) return {};
  if (Status st = check_rows(m.constraints, "constraints", rows); !st) return st;
  const std::size_t k = m.constraints.front().vector->values.size();
  // `fill_results` indexes every row up to the number of columns without a check of its own; this
  // loop is what makes that valid. Row 0 is left out because it supplied k.
  for (std::size_t r = 1; r < m.constraints.size(); ++r) {
    const std::size_t have = m.constraints[r].vector->values.size();
    if (have != k) {
      return std::unexpected(corrupt("constraints row " + count_text(r) + " holds " +
                                     count_text(have) + " results; the first row holds " +
                                     count_text(k)));
    }
  }
  // Each result takes a byte of the message: the names made for them are paid for.
  return fill_results(m.constraints, internal::ResultColumns::open_numbered(map, k, rows, poll),
                      poll);
}

// One result per entry of variable_names in every row, which must number the rows.
Status read_variable_bounds(const SerSolution& m, std::size_t rows, core::ResultMap& map,
                            core::CancelPoll& poll) {
  if (!every_row_has_vector(m.variable_bounds)) return {};
  if (Status st = check_rows(m.variable_bounds, "variable_bounds", rows); !st) return st;
  const std::size_t k = m.variable_names.size();
  // Starts at row 0, unlike the loop for constraints: the width comes from `variable_names`, so
  // the first row can be wrong too.
  for (std::size_t r = 0; r < m.variable_bounds.size(); ++r) {
    const std::size_t have = m.variable_bounds[r].vector->values.size();
    if (have != k) {
      return std::unexpected(corrupt("variable_bounds row " + count_text(r) + " holds " +
                                     count_text(have) + " results; variable_names holds " +
                                     count_text(k)));
    }
  }
  // Views into the strings of `m`, which outlives this call, so no name is copied for the list.
  const std::vector<std::string_view> names(m.variable_names.begin(), m.variable_names.end());
  Result<internal::ResultColumns> columns =
      internal::ResultColumns::open(map, names, "variable_names", rows, poll);
  return fill_results(m.variable_bounds, std::move(columns), poll);
}

// Maximize when a feasible row's raw energy is not at least that of the best sample.
Result<types::Sense> inferred_sense(const SerSolution& m, const core::Solution& s) {
  // With one of the three missing there is nothing to compare. `best_sample_idx` is then not held
  // against any range either.
  if (!m.best_sample_idx || !s.raw_energies() || !s.feasible()) return types::Sense::Minimize;
  const std::vector<double>& raw = *s.raw_energies();
  if (*m.best_sample_idx >= raw.size()) {
    return std::unexpected(corrupt("best_sample_idx " + count_text(*m.best_sample_idx) +
                                   " is beyond the " + count_text(raw.size()) + " raw energies"));
  }
  const double best = raw[static_cast<std::size_t>(*m.best_sample_idx)];
  // The two lists may differ in length; only rows that both of them have are looked at.
  const std::size_t n = std::min(raw.size(), s.feasible()->size());
  for (std::size_t i = 0; i < n; ++i) {
    // The negated >= lets NaN count as a difference. With a best of 2.0, a feasible row of 1.0 or
    // NaN gives Maximize, while 2.0 and 3.0 do not; if the best itself is NaN, the first feasible
    // row gives Maximize.
    if ((*s.feasible())[i] && !(raw[i] >= best)) return types::Sense::Maximize;
  }
  return types::Sense::Minimize;
}

// The fields of the sample columns and the per-row values, when the current field is one.
void read_values_field(SerSolution& m, WireReader& r, const Fixed& fixed) {
  // The numbers given to `fixed.values` are the type codes that `add_columns` switches on, so each
  // list is bounded by the columns of its own type.
  switch (r.field()) {
    case 3:
      r.read("sample_types", m.sample_types);
      break;
    case 4:
      r.read("bins", m.bins, fixed.values(0));
      break;
    case 5:
      r.read("spins", m.spins, fixed.values(1));
      break;
    case 6:
      r.read("ints", m.ints, fixed.values(2));
      break;
    case 7:
      r.read("reals", m.reals, fixed.values(3));
      break;
    case 8:
      r.read("counts", m.counts, fixed.counts());
      break;
    case 9:
      r.read("obj_values", m.obj_values);
      break;
    case 10:
      r.read("has_obj_value", m.has_obj_value);
      break;
    case 11:
      r.read("raw_energies", m.raw_energies);
      break;
    case 12:
      r.read("has_raw_energy", m.has_raw_energy);
      break;
    default:
      break;
  }
}

}  // namespace

static_assert(BytesDecodable<SerSolution, core::Solution>);

Result<SerSolution> SerSolution::parse(ByteView bytes, const DecodeOptions& options,
                                       EndWatch* watch) {
  // Lives for this one parse; the callback holds it by reference and carries it from field to
  // field.
  Fixed fixed;
  return read_message<SerSolution>(
      bytes, "SerSolution", options, watch, [&fixed](SerSolution& m, WireReader& r) {
        const std::uint32_t field = r.field();
        switch (field) {
          case 1:
            r.read("num_samples", m.num_samples);
            break;
          case 2:
            r.read("sample_len", m.sample_len);
            break;
          case 13:
            r.read("best_sample_idx", m.best_sample_idx);
            break;
          case 14:
            // The timing stays in the message as encoded bytes; `extract` turns them into times.
            r.read<Occurrence::Singular>("timing", m.timing, nested_parse<&SerTiming::parse>);
            break;
          case 15:
            r.read("variable_names", m.variable_names);
            break;
          case 16:
            read_row(r, "constraints", m.constraints, fixed.rows(), Fixed::constraint_results(m));
            break;
          case 17:
            read_row(r, "variable_bounds", m.variable_bounds, fixed.rows(), fixed.bound_results());
            break;
          case 18:
            r.read("sense", m.sense);
            break;
          default:
            read_values_field(m, r, fixed);
            break;
        }
        // Has to follow the read, because `note` takes its counts from what is already stored in
        // `m`.
        fixed.note(m, field);
      });
}

Result<core::Solution> SerSolution::extract(const DecodeOptions& options) const {
  core::Solution s = core::Solution::empty();
  core::CancelPoll poll;
  // With 0 rows, neither the type codes nor the type lists are looked at.
  if (num_samples != 0) {
    if (Status st = add_columns(*this, s, poll); !st) {
      return std::unexpected(std::move(st.error()));
    }
  }
  if (all_true(has_obj_value)) s.set_obj_values(obj_values);
  if (all_true(has_raw_energy)) s.set_raw_energies(raw_energies);
  const std::size_t rows = s.num_rows();
  core::ResultMap constraint_results;
  if (Status st = read_constraints(*this, rows, constraint_results, poll); !st) {
    return std::unexpected(std::move(st.error()));
  }
  core::ResultMap bound_results;
  if (Status st = read_variable_bounds(*this, rows, bound_results, poll); !st) {
    return std::unexpected(std::move(st.error()));
  }
  // Each result list was checked to hold one flag per row.
  const Result<std::optional<std::vector<bool>>> feasible =
      internal::feasibility(constraint_results, bound_results, rows, poll);
  if (!feasible) return std::unexpected(feasible.error());
  // Feasibility had to be worked out before this point, since both maps are moved away here. The
  // rows were checked above, so a refusal would mean a broken rule in this code and not bad input,
  // hence a fault instead of a `Decoding` error.
  if (!s.set_constraints(std::move(constraint_results)) ||
      !s.set_variable_bounds(std::move(bound_results)) || !s.set_feasible(*feasible)) {
    error::internal_fault("decoded results do not fit the rows");
  }
  if (timing) {
    Result<core::Timing> t = SerTiming::decode_from_bytes(*timing, options);
    if (!t) return std::unexpected(std::move(t.error()));
    s.set_timing(*t);
  }
  // Must come after the raw energies and feasibility are set, because `inferred_sense` reads both
  // back from `s`. A `sense` in the message bypasses the inference together with its check of
  // `best_sample_idx`.
  Result<types::Sense> sense_read =
      sense ? internal::sense_from_text(*sense) : inferred_sense(*this, s);
  if (!sense_read) return std::unexpected(std::move(sense_read.error()));
  s.set_sense(*sense_read);
  // Last, the counts: one per row (or none) and a total that fits, as every solution has.
  if (Status st = s.set_counts(counts); !st) {
    return std::unexpected(internal::counts_refused(std::move(st.error())));
  }
  return s;
}

Result<core::Solution> SerSolution::decode_from_bytes(ByteView bytes,
                                                      const DecodeOptions& options) {
  return parse_then_extract<core::Solution, SerSolution>(bytes, options);
}

}  // namespace zelkmodel::serializer::v0
