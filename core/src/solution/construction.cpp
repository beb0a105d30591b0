// Building the columns of a solution from sample data in bulk: float tables, per-column
// lists and bit strings with their counts.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <unordered_map>

#include "solution/row_check.hpp"
#include "solution/value_rules.hpp"
#include "zelkmodel/core/cancel.hpp"
#include "zelkmodel/core/internal/keyed_hash.hpp"
#include "zelkmodel/core/solution.hpp"
#include "zelkmodel/core/var_ref.hpp"
#include "zelkmodel/error/bounded_quote.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelkmodel::core {
namespace {

// The table is read in tiles of up to 1024 rows, so that a tile writes long runs of each
// column it reaches. A tile of contiguous rows covers as many table columns as fit 256 KiB
// once converted: each row is read in long runs, and the converted tile stays in cache while
// its columns are copied out.
constexpr std::size_t kTileRows = 1024;
constexpr std::size_t kTileBytes = std::size_t{1} << 18;
template <class Stored>
constexpr std::size_t kTileCols = kTileBytes / (kTileRows * sizeof(Stored));
// Tiles of other tables are read column after column.
constexpr std::size_t kStridedCols = 64;

using NameIndex =
    std::unordered_map<std::string_view, std::size_t, internal::NameHash, internal::NameEq>;

NameIndex index_of(std::span<const Solution::ColumnSpec> columns) {
  NameIndex index;
  index.reserve(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) index.emplace(columns[i].name, i);
  return index;
}

ZelkModelError fill_error(std::string_view name, std::size_t rows, std::size_t found) {
  return ZelkModelError(ErrorKind::SampleIncorrectLength,
                        "expected a value of '" + error::quote(name) + "' in each of the " +
                            std::to_string(rows) + " samples, found " + std::to_string(found));
}

ZelkModelError incompatible() { return ZelkModelError(ErrorKind::SampleIncompatibleVtype); }

// Where the values of one table column go: a column of `kind`, or nowhere (tested only).
struct Target {
  ColKind kind;
  void* out = nullptr;
};

// Whether the rows of `t` lie one after the other as aligned floats, so that a tile is read
// a row at a time as plain floats.
bool rows_contiguous(const FloatTable& t) {
  return t.col_stride == sizeof(double) && t.row_stride % alignof(double) == 0 &&
         reinterpret_cast<std::uintptr_t>(t.data) % alignof(double) == 0;
}

// Tests and stores `n` floats, one at a time.
template <class Rule>
bool convert_each(const double* from, typename Rule::Stored* to, std::size_t n) {
  bool fits = true;
  for (std::size_t j = 0; j < n; ++j) {
    fits &= Rule::fits(from[j]);
    to[j] = Rule::store(from[j]);
  }
  return fits;
}

#if defined(__SSE2__)
// The eight bytes 0 or 1 of each 8-bit pattern, lowest bit first.
constexpr std::array<std::uint64_t, 256> kSpread = [] {
  std::array<std::uint64_t, 256> out{};
  for (std::size_t bits = 0; bits < 256; ++bits) {
    for (std::size_t i = 0; i < 8; ++i) out[bits] |= std::uint64_t{(bits >> i) & 1} << (8 * i);
  }
  return out;
}();

// Binary and Spin values eight at a time: two-lane compares test them and give the bit of
// each stored byte (Binary: x >= 1 stores 1; Spin: x < 0 stores -1), the same tests as the
// kind's rule.
template <ColKind Kind>
bool convert_bytes(const double* from, void* to, std::size_t n) {
  using Rule = internal::KindRule<Kind>;
  const __m128d minus_two = _mm_set1_pd(-2.0);
  const __m128d minus_one = _mm_set1_pd(-1.0);
  const __m128d zero = _mm_setzero_pd();
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d two = _mm_set1_pd(2.0);
  __m128d all = _mm_castsi128_pd(_mm_set1_epi32(-1));
  auto* out = static_cast<std::uint8_t*>(to);
  std::size_t j = 0;
  for (; j + 8 <= n; j += 8) {
    unsigned bits = 0;
    for (unsigned k = 0; k < 4; ++k) {
      const __m128d x = _mm_loadu_pd(from + j + 2 * k);
      __m128d fits;
      if constexpr (Kind == ColKind::Binary) {
        fits = _mm_and_pd(_mm_cmpgt_pd(x, minus_one), _mm_cmplt_pd(x, two));
        bits |= static_cast<unsigned>(_mm_movemask_pd(_mm_cmpge_pd(x, one))) << (2 * k);
      } else {
        fits = _mm_or_pd(_mm_and_pd(_mm_cmpgt_pd(x, minus_two), _mm_cmple_pd(x, minus_one)),
                         _mm_and_pd(_mm_cmpge_pd(x, one), _mm_cmplt_pd(x, two)));
        bits |= static_cast<unsigned>(_mm_movemask_pd(_mm_cmplt_pd(x, zero))) << (2 * k);
      }
      all = _mm_and_pd(all, fits);
    }
    // A Spin byte is 1, or -1 (0xff) where the bit is set.
    const std::uint64_t bytes =
        Kind == ColKind::Binary ? kSpread[bits] : 0x0101010101010101ULL + kSpread[bits] * 0xfe;
    std::memcpy(out + j, &bytes, sizeof bytes);
  }
  const bool fits = _mm_movemask_pd(all) == 3;
  return convert_each<Rule>(from + j, reinterpret_cast<typename Rule::Stored*>(out + j), n - j) &&
         fits;
}
#endif

// Tests and stores `n` floats by `Rule`.
template <class Rule>
bool convert_run(const double* from, typename Rule::Stored* to, std::size_t n) {
#if defined(__SSE2__)
  if constexpr (std::is_same_v<Rule, internal::KindRule<ColKind::Binary>>) {
    return convert_bytes<ColKind::Binary>(from, to, n);
  } else if constexpr (std::is_same_v<Rule, internal::KindRule<ColKind::Spin>>) {
    return convert_bytes<ColKind::Spin>(from, to, n);
  }
#endif
  return convert_each<Rule>(from, to, n);
}

// The converted tiles of each stored type, allocated on first use by one conversion.
class TileBuffers {
 public:
  template <class Stored>
  Stored* get() {
    std::vector<Stored>& b = std::get<std::vector<Stored>>(buffers_);
    if (b.empty()) b.resize(kTileRows * (kTileCols<Stored> + kPad<Stored>));
    return b.data();
  }

  // A row of a buffer is one line longer than the tile is wide: rows a power of two apart
  // would all fall into one cache set when a column is copied out.
  template <class Stored>
  static constexpr std::size_t kPad = 64 / sizeof(Stored);

 private:
  std::tuple<std::vector<std::uint8_t>, std::vector<std::int8_t>, std::vector<double>> buffers_;
};

// Tests and stores a tile of a contiguous table: each row's part is converted into a buffer
// in one pass, and the buffer's columns are then copied to their columns.
template <class Rule>
bool contiguous_tile(const FloatTable& t, std::span<const Target> targets, std::size_t r0,
                     std::size_t r1, std::size_t c0, std::size_t c1, TileBuffers& buffers) {
  using Stored = typename Rule::Stored;
  Stored* const buffer = buffers.get<Stored>();
  const std::size_t width = c1 - c0 + TileBuffers::kPad<Stored>;
  bool fits = true;
  for (std::size_t r = r0; r < r1; ++r) {
    const auto* row =
        reinterpret_cast<const double*>(t.data + static_cast<std::ptrdiff_t>(r) * t.row_stride) +
        c0;
    fits &= convert_run<Rule>(row, buffer + (r - r0) * width, c1 - c0);
  }
  for (std::size_t j = 0; j < c1 - c0; ++j) {
    auto* out = static_cast<Stored*>(targets[c0 + j].out);
    if (out == nullptr) continue;
    const Stored* from = buffer + j;
    std::size_t r = r0;
    if constexpr (sizeof(Stored) == 1) {
      // Eight bytes gathered into one store: fewer stores wait on a column's cold line.
      for (; r + 8 <= r1; r += 8, from += 8 * width) {
        std::uint64_t word = 0;
        for (std::size_t k = 0; k < 8; ++k) {
          word |= std::uint64_t{static_cast<std::uint8_t>(from[k * width])} << (8 * k);
        }
        std::memcpy(out + r, &word, sizeof word);
      }
    }
    for (; r < r1; ++r, from += width) out[r] = *from;
  }
  return fits;
}

// Any tile of any table, value by value.
template <class Rule>
bool any_tile(const FloatTable& t, std::span<const Target> targets, std::size_t r0, std::size_t r1,
              std::size_t c0, std::size_t c1) {
  bool fits = true;
  for (std::size_t j = c0; j < c1; ++j) {
    if (auto* out = static_cast<typename Rule::Stored*>(targets[j].out)) {
      for (std::size_t r = r0; r < r1; ++r) {
        const double x = t.at(r, j);
        fits &= Rule::fits(x);
        out[r] = Rule::store(x);
      }
    } else {
      for (std::size_t r = r0; r < r1; ++r) fits &= Rule::fits(t.at(r, j));
    }
  }
  return fits;
}

// Tests, and stores where a target has somewhere to put them, the values of table columns
// [0, targets.size()); false when some value does not fit its target's kind. The table is
// read in tiles of rows and of table columns whose targets share a kind.
// False too, the rest left out, when `poll` stops.
bool convert(const FloatTable& t, std::span<const Target> targets, CancelPoll* poll = nullptr) {
  const bool contiguous = rows_contiguous(t);
  TileBuffers buffers;
  bool ok = true;
  for (std::size_t r0 = 0; r0 < t.rows; r0 += kTileRows) {
    const std::size_t r1 = std::min(r0 + kTileRows, t.rows);
    if (poll != nullptr && poll->cancelled((r1 - r0) * targets.size())) return false;
    for (std::size_t c0 = 0; c0 < targets.size();) {
      internal::with_rule(targets[c0].kind, [&]<class Rule>(Rule) {
        const std::size_t most = contiguous ? kTileCols<typename Rule::Stored> : kStridedCols;
        std::size_t c1 = c0 + 1;
        while (c1 < targets.size() && c1 - c0 < most && targets[c1].kind == targets[c0].kind) {
          ++c1;
        }
        ok &= contiguous ? contiguous_tile<Rule>(t, targets, r0, r1, c0, c1, buffers)
                         : any_tile<Rule>(t, targets, r0, r1, c0, c1);
        c0 = c1;
      });
    }
  }
  return ok;
}

// A column of `kind` with `rows` values yet to be written.
Column sized_column(ColKind kind, std::size_t rows) {
  return internal::with_rule(kind, [rows]<class Rule>(Rule) {
    return Column::of<typename Rule::Element>(std::vector<typename Rule::Stored>(rows));
  });
}

ZelkModelError translation(const char* text) {
  return ZelkModelError(ErrorKind::Translation, std::string(text));
}

// The first bit string that is not one byte per name of `width` names or holds a character
// other than "0" and "1", as its error.
Status check_bit_strings(std::span<const Solution::BitCount> data, std::size_t width) {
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

// The columns of bit strings over the names `sorted`: one per distinct name, at its first
// place, Binary or Spin by the variable's type (another type fails); `index` receives each
// name's column.
Result<std::vector<Solution::ColumnSpec>> bit_count_columns(const ArcEnv& env,
                                                            const std::vector<std::string>& sorted,
                                                            NameIndex& index) {
  std::vector<Solution::ColumnSpec> specs;
  for (const std::string& name : sorted) {
    const Result<types::Vtype> vtype = env.vtype_of(name);
    if (!vtype) return std::unexpected(vtype.error());
    if (*vtype != types::Vtype::Binary && *vtype != types::Vtype::Spin) {
      return std::unexpected(
          translation("solution contains reference to non-binary or non-spin variables."));
    }
    if (index.emplace(name, specs.size()).second) {
      specs.push_back({name, *vtype == types::Vtype::Binary ? ColKind::Binary : ColKind::Spin});
    }
  }
  return specs;
}

// The bytes of every column (`bytes`, one vector per column) from the bit strings, character
// k going to column `target[k]`, and the counts in row order; `Interrupted` when the
// cancellation check stops the work.
Result<std::vector<std::uint64_t>> read_bit_counts(std::span<const Solution::BitCount> data,
                                                   std::span<const Solution::ColumnSpec> specs,
                                                   std::span<const std::size_t> target,
                                                   bool left_to_right,
                                                   std::vector<std::vector<std::uint8_t>>& bytes) {
  // Both kinds take a byte: "1" is 1 in a Binary column and -1 in a Spin one, "0" is 0 or 1.
  bytes.assign(specs.size(), std::vector<std::uint8_t>(data.size()));
  std::vector<std::uint8_t> one(specs.size());
  std::vector<std::uint8_t> zero(specs.size());
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const bool spin = specs[i].kind == ColKind::Spin;
    one[i] = spin ? static_cast<std::uint8_t>(-1) : 1;
    zero[i] = spin ? 1 : 0;
  }
  std::vector<std::uint64_t> counts;
  counts.reserve(data.size());
  CancelPoll poll;
  for (std::size_t r = 0; r < data.size(); ++r) {
    const std::string& bits = data[r].first;
    if (poll.cancelled(bits.size() + 1)) return interrupted();
    for (std::size_t k = 0; k < bits.size(); ++k) {
      const char c = left_to_right ? bits[k] : bits[bits.size() - 1 - k];
      const std::size_t i = target[k];
      bytes[i][r] = c == '1' ? one[i] : zero[i];
    }
    counts.push_back(data[r].second);
  }
  return counts;
}

}  // namespace

Result<std::vector<Solution::ColumnSpec>> Solution::column_specs(const ArcEnv& env) {
  std::vector<ColumnSpec> out;
  for (const VarRef& var : env.vars()) {
    Result<Vtype> vtype = var.vtype();
    if (!vtype) return std::unexpected(std::move(vtype.error()));
    Result<std::string> name = var.name();
    if (!name) return std::unexpected(std::move(name.error()));
    if (const std::optional<ColKind> kind = column_kind(*vtype)) {
      out.push_back({std::move(*name), *kind});
    }
  }
  return out;
}

bool Solution::values_fit(ColKind kind, std::span<const double> values) noexcept {
  return internal::with_rule(
      kind, [values]<class Rule>(Rule) { return internal::all_fit<Rule>(values); });
}

Result<Solution> Solution::from_rows(std::span<const ColumnSpec> columns,
                                     std::span<const std::string> names, const FloatTable& table) {
  const NameIndex index = index_of(columns);
  const std::size_t pairs = std::min(names.size(), table.cols);
  std::vector<Target> targets;
  std::vector<std::size_t> fills(columns.size());
  targets.reserve(pairs);
  for (std::size_t j = 0; j < pairs; ++j) {
    const auto it = index.find(names[j]);
    if (it == index.end()) {
      if (!convert(table, targets)) return std::unexpected(incompatible());
      return fail(ErrorKind::SampleUnexpectedVariable, names[j]);
    }
    targets.push_back({columns[it->second].kind});
    ++fills[it->second];
  }
  if (table.rows > 0) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (fills[i] == 1) continue;
      if (!convert(table, targets)) return std::unexpected(incompatible());
      return std::unexpected(fill_error(columns[i].name, table.rows, fills[i] * table.rows));
    }
  }
  std::vector<Column> built;
  built.reserve(columns.size());
  for (const ColumnSpec& spec : columns) built.push_back(sized_column(spec.kind, table.rows));
  for (std::size_t j = 0; j < pairs; ++j) {
    targets[j].out = built[index.at(names[j])].visit_storage(
        [](auto& values) { return static_cast<void*>(values.data()); });
  }
  CancelPoll poll;
  if (!convert(table, targets, &poll)) {
    return poll.stopped() ? interrupted() : std::unexpected(incompatible());
  }
  Solution s;
  s.columns_.reserve(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) {
    s.columns_.emplace(columns[i].name, std::move(built[i]));
  }
  return s;
}

Result<Solution> Solution::from_columns(std::span<const ColumnSpec> columns,
                                        std::span<const std::vector<double>> values,
                                        std::size_t rows) {
  Solution s;
  s.columns_.reserve(columns.size());
  CancelPoll poll;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (poll.cancelled(rows)) return interrupted();
    if (values[i].size() != rows) {
      return std::unexpected(fill_error(columns[i].name, rows, values[i].size()));
    }
    std::optional<Column> column = internal::with_rule(
        columns[i].kind, [&values, i]<class Rule>(Rule) -> std::optional<Column> {
          auto stored = internal::stored_values<Rule>(values[i]);
          if (!stored) return std::nullopt;
          return Column::of<typename Rule::Element>(std::move(*stored));
        });
    if (!column) return std::unexpected(incompatible());
    s.put_column(columns[i].name, std::move(*column));
  }
  return s;
}

Result<Solution> Solution::from_bit_counts(const ArcEnv& env, std::span<const std::string> order,
                                           std::string_view bit_order,
                                           std::span<const BitCount> data) {
  Result<std::vector<std::string>> sorted = env.sort({order.begin(), order.end()});
  if (!sorted) return std::unexpected(std::move(sorted.error()));
  NameIndex index;
  Result<std::vector<ColumnSpec>> specs = bit_count_columns(env, *sorted, index);
  if (!specs) return std::unexpected(std::move(specs.error()));
  if (bit_order != "LTR" && bit_order != "RTL") {
    return std::unexpected(translation("`bit_order` must be 'RTL' or 'LTR'."));
  }
  if (Status st = check_bit_strings(data, order.size()); !st) return std::unexpected(st.error());
  std::vector<std::size_t> target(order.size());
  std::vector<std::size_t> fills(specs->size());
  for (std::size_t k = 0; k < order.size(); ++k) ++fills[target[k] = index.at(order[k])];
  if (!data.empty()) {
    for (std::size_t i = 0; i < specs->size(); ++i) {
      if (fills[i] != 1) {
        return std::unexpected(fill_error((*specs)[i].name, data.size(), fills[i] * data.size()));
      }
    }
  }
  std::vector<std::vector<std::uint8_t>> bytes;
  Result<std::vector<std::uint64_t>> counts =
      read_bit_counts(data, *specs, target, bit_order == "LTR", bytes);
  if (!counts) return std::unexpected(std::move(counts.error()));
  if (Status st = internal::check_count_total(*counts); !st) return std::unexpected(st.error());
  Solution s;
  s.counts_ = std::move(*counts);
  for (std::size_t i = 0; i < specs->size(); ++i) {
    std::vector<std::uint8_t>& b = bytes[i];
    s.put_column((*specs)[i].name,
                 (*specs)[i].kind == ColKind::Binary
                     ? Column::of<std::uint8_t>(std::move(b))
                     : Column::of<std::int8_t>(std::vector<std::int8_t>(b.begin(), b.end())));
  }
  return s;
}

}  // namespace zelkmodel::core
