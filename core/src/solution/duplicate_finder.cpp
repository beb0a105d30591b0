#include "solution/duplicate_finder.hpp"

#include <algorithm>
#include <bit>
#include <limits>
#include <type_traits>

#include "zelkmodel/core/internal/keyed_hash.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelkmodel::core::internal {
namespace {

constexpr std::size_t kEmpty = std::numeric_limits<std::size_t>::max();
constexpr std::size_t kUnpacked = std::numeric_limits<std::size_t>::max();
// Rows hashed together: a block's hashes and words stay in cache while every column passes.
constexpr std::size_t kBlockRows = 1024;

std::uint64_t float_word(double x) noexcept {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  const bool nan = (bits & 0x7fffffffffffffffULL) > 0x7ff0000000000000ULL;
  return nan ? 0x7ff8000000000000ULL : bits;
}

#if defined(__SSE2__)
// The words of eight byte columns for rows [begin, begin + n), eight rows at a time: the
// 8 x 8 bytes are transposed with byte, then pair, then quad interleaves. Returns how many
// rows it wrote (a multiple of eight); the rest is the caller's.
std::size_t words_of_eight(std::span<const std::span<const std::uint8_t>> c, std::size_t begin,
                           std::size_t n, std::uint64_t* words) {
  const auto load = [](const std::uint8_t* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  };
  std::size_t r = 0;
  for (; r + 8 <= n; r += 8) {
    const std::size_t at = begin + r;
    const __m128i b0 = _mm_unpacklo_epi8(load(c[0].data() + at), load(c[1].data() + at));
    const __m128i b1 = _mm_unpacklo_epi8(load(c[2].data() + at), load(c[3].data() + at));
    const __m128i b2 = _mm_unpacklo_epi8(load(c[4].data() + at), load(c[5].data() + at));
    const __m128i b3 = _mm_unpacklo_epi8(load(c[6].data() + at), load(c[7].data() + at));
    const __m128i d0 = _mm_unpacklo_epi16(b0, b1);
    const __m128i d1 = _mm_unpackhi_epi16(b0, b1);
    const __m128i d2 = _mm_unpacklo_epi16(b2, b3);
    const __m128i d3 = _mm_unpackhi_epi16(b2, b3);
    auto* out = reinterpret_cast<__m128i*>(words + r);
    _mm_storeu_si128(out, _mm_unpacklo_epi32(d0, d2));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi32(d0, d2));
    _mm_storeu_si128(out + 2, _mm_unpacklo_epi32(d1, d3));
    _mm_storeu_si128(out + 3, _mm_unpackhi_epi32(d1, d3));
  }
  return r;
}
#endif

// The hashes of `n` rows from `begin`. `Rows` is a compile-time constant for whole blocks,
// so the loops over rows have fixed trip counts and become vector code where they can.
template <class Rows>
void hash_block(const RowTable& t, std::size_t begin, Rows rows, std::uint64_t* h,
                std::uint64_t* words) {
  const std::size_t n = rows;
  std::fill_n(h, n, hash_start());
  for (std::size_t k = 0; k < t.bytes.size(); k += 8) {
    const std::size_t group = std::min<std::size_t>(8, t.bytes.size() - k);
    std::size_t from = 0;
#if defined(__SSE2__)
    if (group == 8) {
      from = words_of_eight(std::span(t.bytes).subspan(k, 8), begin, n, words);
    }
#endif
    const std::uint8_t* first = t.bytes[k].data() + begin;
    for (std::size_t r = from; r < n; ++r) words[r] = first[r];
    for (std::size_t i = 1; i < group; ++i) {
      const std::uint8_t* c = t.bytes[k + i].data() + begin;
      const unsigned shift = static_cast<unsigned>(8 * i);
      for (std::size_t r = from; r < n; ++r) words[r] |= std::uint64_t{c[r]} << shift;
    }
    for (std::size_t r = 0; r < n; ++r) h[r] = hash_step(h[r], words[r]);
  }
  for (const std::span<const double> c : t.floats) {
    const double* v = c.data() + begin;
    for (std::size_t r = 0; r < n; ++r) h[r] = hash_step(h[r], float_word(v[r]));
  }
  for (std::size_t r = 0; r < n; ++r) h[r] = hash_end(h[r]);
}

// A first occurrence: its row, the row's hash, and where its packed words are kept once
// the row has served as a candidate.
struct Slot {
  std::uint64_t hash = 0;
  std::size_t row = kEmpty;
  std::size_t packed = kUnpacked;
};

// An open-addressing set of first occurrences keyed by row hash; a slot holds the hash so
// that probing touches nothing else. Equal hashes are only candidates: the caller confirms
// them against the rows. It grows with the number of distinct rows, so a table with few
// distinct rows stays in cache.
class FirstRows {
 public:
  FirstRows() : slots_(1024) {}

  // The first slot holding `hash`, or nullptr.
  Slot* candidate(std::uint64_t hash) noexcept {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.row == kEmpty) return nullptr;
      if (s.hash == hash) return &s;
    }
  }

  // The row of the first slot of `hash` for which `equal(slot)` holds, or kEmpty.
  template <class Equal>
  std::size_t find(std::uint64_t hash, Equal equal) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.row == kEmpty) return kEmpty;
      if (s.hash == hash && equal(s)) return s.row;
    }
  }

  // Invalidates the slots handed out before.
  void insert(std::uint64_t hash, std::size_t row) {
    if (2 * (size_ + 1) > slots_.size()) grow();
    place(Slot{hash, row, kUnpacked});
    ++size_;
  }

 private:
  void place(const Slot& slot) noexcept {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = slot.hash & mask;
    while (slots_[i].row != kEmpty) i = (i + 1) & mask;
    slots_[i] = slot;
  }

  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& s : old) {
      if (s.row != kEmpty) place(s);
    }
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

class Finder {
 public:
  Finder(const RowTable& table, RowHasher hasher)
      : table_(table),
        hasher_(hasher),
        width_(table.width()),
        hashes_(kBlockRows),
        row_(width_),
        first_(table.rows) {}

  // A row whose hash is new is a first occurrence at once; a row whose hash is known is
  // taken, for now, as a repeat of that candidate. A block's candidates are confirmed
  // together, column by column; the rare row that differs from its candidate (a hash
  // collision) is then resolved against every stored row of its hash, in row order.
  std::vector<std::size_t> run() && {
    for (std::size_t begin = 0; begin < table_.rows; begin += kBlockRows) {
      const std::size_t end = std::min(begin + kBlockRows, table_.rows);
      if (table_.poll != nullptr && table_.poll->cancelled((end - begin) * width_)) return {};
      hasher_(table_, begin, end, hashes_.data());
      repeats_.clear();
      for (std::size_t r = begin; r < end; ++r) {
        const Slot* slot = set_.candidate(hashes_[r - begin]);
        if (slot == nullptr) {
          set_.insert(hashes_[r - begin], r);
          first_[r] = r;
        } else {
          first_[r] = slot->row;
          repeats_.push_back(r);
        }
      }
      confirm();
      for (std::size_t i = 0; i < repeats_.size(); ++i) {
        if (!same_[i]) resolve(repeats_[i], hashes_[repeats_[i] - begin]);
      }
    }
    return std::move(first_);
  }

 private:
  // Whether each repeat equals its candidate. Column by column, each column's values for
  // the block's repeats and their candidates are read together.
  void confirm() {
    same_.assign(repeats_.size(), 1);
    for (const std::span<const std::uint8_t> c : table_.bytes) {
      for (std::size_t i = 0; i < repeats_.size(); ++i) {
        same_[i] &= static_cast<std::uint8_t>(c[repeats_[i]] == c[first_[repeats_[i]]]);
      }
    }
    for (const std::span<const double> c : table_.floats) {
      for (std::size_t i = 0; i < repeats_.size(); ++i) {
        same_[i] &= static_cast<std::uint8_t>(float_word(c[repeats_[i]]) ==
                                              float_word(c[first_[repeats_[i]]]));
      }
    }
  }

  void resolve(std::size_t r, std::uint64_t hash) {
    pack_row(table_, r, row_.data());
    const std::size_t found = set_.find(hash, [this](Slot& s) { return equal(s); });
    if (found != kEmpty) {
      first_[r] = found;
    } else {
      set_.insert(hash, r);
      first_[r] = r;
    }
  }

  // Whether the packed row in `row_` is the slot's row; the slot's row is packed once, on
  // first use.
  bool equal(Slot& slot) {
    if (slot.packed == kUnpacked) {
      slot.packed = packed_.size();
      packed_.resize(packed_.size() + width_);
      pack_row(table_, slot.row, packed_.data() + slot.packed);
    }
    return std::equal(row_.begin(), row_.end(),
                      packed_.begin() + static_cast<std::ptrdiff_t>(slot.packed));
  }

  const RowTable& table_;
  RowHasher hasher_;
  std::size_t width_;
  std::vector<std::uint64_t> hashes_;
  std::vector<std::size_t> repeats_;  // the block's rows with a candidate
  std::vector<std::uint8_t> same_;    // per repeat: whether it equals its candidate
  std::vector<std::uint64_t> row_;    // the packed row being resolved
  FirstRows set_;
  std::vector<std::size_t> first_;
  std::vector<std::uint64_t> packed_;  // packed candidate rows, one after the other
};

}  // namespace

void pack_row(const RowTable& table, std::size_t row, std::uint64_t* out) {
  std::size_t word = 0;
  for (std::size_t k = 0; k < table.bytes.size(); k += 8, ++word) {
    const std::size_t group = std::min<std::size_t>(8, table.bytes.size() - k);
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < group; ++i) {
      w |= std::uint64_t{table.bytes[k + i][row]} << (8 * i);
    }
    out[word] = w;
  }
  for (const std::span<const double> c : table.floats) out[word++] = float_word(c[row]);
}

void hash_rows(const RowTable& table, std::size_t begin, std::size_t end, std::uint64_t* out) {
  std::uint64_t words[kBlockRows];
  for (; begin + kBlockRows <= end; begin += kBlockRows, out += kBlockRows) {
    hash_block(table, begin, std::integral_constant<std::size_t, kBlockRows>(), out, words);
  }
  if (begin < end) hash_block(table, begin, end - begin, out, words);
}

std::vector<std::size_t> find_duplicates_with(const RowTable& table, RowHasher hasher) {
  return Finder(table, hasher).run();
}

std::vector<std::size_t> find_duplicates(const RowTable& table) {
  return find_duplicates_with(table, hash_rows);
}

}  // namespace zelkmodel::core::internal
