#include "solution/duplicate_finder.hpp"

#include <algorithm>
#include <bit>
#include <limits>

namespace zelkmodel::core::internal {
namespace {

constexpr std::size_t kEmpty = std::numeric_limits<std::size_t>::max();
// Rows are handled in blocks small enough that a block's slice of every column stays in
// cache between hashing it and checking its candidates.
constexpr std::size_t kBlock = 2048;
constexpr std::size_t kUnpacked = std::numeric_limits<std::size_t>::max();

std::uint64_t row_bits(double x) noexcept {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  const bool nan = (bits & 0x7fffffffffffffffULL) > 0x7ff0000000000000ULL;
  return nan ? 0x7ff8000000000000ULL : bits;
}

std::uint64_t mix(std::uint64_t h, std::uint64_t bits) noexcept {
  h = (h ^ bits) * 0xbf58476d1ce4e5b9ULL;
  return h ^ (h >> 29);
}

std::uint64_t finish(std::uint64_t h) noexcept {
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ULL;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebULL;
  return h ^ (h >> 31);
}

// A first occurrence: its row, the row's hash, and where its values are packed once the
// row has served as a candidate.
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

  // The stored row of `hash` for which `equal(row)` holds, or kEmpty: every stored row of
  // that hash is tried.
  template <class Equal>
  std::size_t find(std::uint64_t hash, Equal equal) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.row == kEmpty) return kEmpty;
      if (s.hash == hash && equal(s.row)) return s.row;
    }
  }

  // Invalidates the slots returned by `candidate`.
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
  Finder(std::span<const std::span<const double>> columns, std::size_t rows, RowHasher hasher)
      : columns_(columns), hasher_(hasher), hashes_(rows), first_(rows) {}

  // Each block is hashed just before it is looked up, while its slice of the columns is in
  // cache.
  std::vector<std::size_t> run() && {
    for (std::size_t begin = 0; begin < first_.size(); begin += kBlock) {
      const std::size_t end = std::min(begin + kBlock, first_.size());
      hasher_(columns_, begin, end, hashes_);
      block(begin, end);
    }
    return std::move(first_);
  }

 private:
  // A row whose hash is new is a first occurrence at once; a row whose hash is known is
  // checked against that candidate; the rare row that differs from its candidate (a hash
  // collision) is resolved against every stored row of its hash.
  void block(std::size_t begin, std::size_t end) {
    for (std::size_t r = begin; r < end; ++r) {
      Slot* slot = table_.candidate(hashes_[r]);
      if (slot == nullptr) {
        table_.insert(hashes_[r], r);
        first_[r] = r;
      } else if (matches_packed(r, packed(*slot))) {
        first_[r] = slot->row;
      } else {
        resolve(r);
      }
    }
  }

  // Whether row `r` holds the values of packed row `p`. The block's slice of the columns is
  // still in cache, and a packed row is contiguous.
  bool matches_packed(std::size_t r, std::size_t p) const noexcept {
    const std::uint64_t* values = packed_.data() + p * columns_.size();
    bool equal = true;
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      equal &= row_bits(columns_[c][r]) == values[c];
    }
    return equal;
  }

  // Where the values of the slot's row are packed, packing them on first use. Candidates
  // are first occurrences scattered over the columns; a dense row-major copy of their
  // values keeps what rows are compared against in cache. Rows never used as candidates
  // (every row of a table without repeats) are never copied.
  std::size_t packed(Slot& slot) {
    if (slot.packed == kUnpacked) {
      slot.packed = packed_.size() / std::max<std::size_t>(columns_.size(), 1);
      for (const std::span<const double> c : columns_) packed_.push_back(row_bits(c[slot.row]));
    }
    return slot.packed;
  }

  void resolve(std::size_t r) {
    const std::size_t f = table_.find(hashes_[r], [this, r](std::size_t row) {
      return std::ranges::all_of(columns_, [r, row](std::span<const double> c) {
        return row_bits(c[r]) == row_bits(c[row]);
      });
    });
    if (f != kEmpty) {
      first_[r] = f;
    } else {
      table_.insert(hashes_[r], r);
      first_[r] = r;
    }
  }

  std::span<const std::span<const double>> columns_;
  RowHasher hasher_;
  std::vector<std::uint64_t> hashes_;
  FirstRows table_;
  std::vector<std::size_t> first_;
  std::vector<std::uint64_t> packed_;  // packed rows, one after the other
};

}  // namespace

void hash_rows(std::span<const std::span<const double>> columns, std::size_t begin, std::size_t end,
               std::span<std::uint64_t> out) {
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(begin),
            out.begin() + static_cast<std::ptrdiff_t>(end), 0x243f6a8885a308d3ULL);
  for (const std::span<const double> c : columns) {
    for (std::size_t r = begin; r < end; ++r) out[r] = mix(out[r], row_bits(c[r]));
  }
  for (std::size_t r = begin; r < end; ++r) out[r] = finish(out[r]);
}

std::vector<std::size_t> find_duplicates_with(std::span<const std::span<const double>> columns,
                                              std::size_t rows, RowHasher hasher) {
  return Finder(columns, rows, hasher).run();
}

std::vector<std::size_t> find_duplicates(std::span<const std::span<const double>> columns,
                                         std::size_t rows) {
  return find_duplicates_with(columns, rows, hash_rows);
}

}  // namespace zelkmodel::core::internal
