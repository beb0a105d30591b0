#include "solution/duplicate_finder.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace zelkmodel::core::internal {
namespace {

constexpr std::size_t kEmpty = std::numeric_limits<std::size_t>::max();
constexpr std::size_t kUnpacked = std::numeric_limits<std::size_t>::max();
// A block of packed rows stays within about 256 KiB, so that packing it and hashing it
// happen in cache.
constexpr std::size_t kBlockWords = std::size_t{1} << 15;
constexpr std::size_t kMaxBlockRows = 4096;

std::uint64_t float_word(double x) noexcept {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  const bool nan = (bits & 0x7fffffffffffffffULL) > 0x7ff0000000000000ULL;
  return nan ? 0x7ff8000000000000ULL : bits;
}

std::uint64_t mix(std::uint64_t h, std::uint64_t word) noexcept {
  h = (h ^ word) * 0xbf58476d1ce4e5b9ULL;
  return h ^ (h >> 29);
}

std::uint64_t finish(std::uint64_t h) noexcept {
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ULL;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebULL;
  return h ^ (h >> 31);
}

// Up to eight byte columns into one word of each row in [begin, end), the first column in
// the lowest byte; `out` points at that word of the first row, rows are `width` words apart.
void pack_byte_group(std::span<const std::span<const std::uint8_t>> group, std::size_t begin,
                     std::size_t end, std::uint64_t* out, std::size_t width) {
  const std::uint8_t* first = group[0].data();
  for (std::size_t r = begin; r < end; ++r) out[(r - begin) * width] = first[r];
  for (std::size_t k = 1; k < group.size(); ++k) {
    const std::uint8_t* c = group[k].data();
    const unsigned shift = static_cast<unsigned>(8 * k);
    for (std::size_t r = begin; r < end; ++r) {
      out[(r - begin) * width] |= std::uint64_t{c[r]} << shift;
    }
  }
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

  // Calls `visit(slot)` for every slot of `hash` until it returns true; whether one did.
  template <class Visit>
  bool any_of(std::uint64_t hash, Visit visit) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.row == kEmpty) return false;
      if (s.hash == hash && visit(s)) return true;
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
        block_rows_(std::clamp<std::size_t>(kBlockWords / std::max<std::size_t>(width_, 1), 1,
                                            kMaxBlockRows)),
        block_(block_rows_ * width_),
        hashes_(block_rows_),
        first_(table.rows) {}

  std::vector<std::size_t> run() && {
    for (std::size_t begin = 0; begin < table_.rows; begin += block_rows_) {
      const std::size_t end = std::min(begin + block_rows_, table_.rows);
      pack_rows(table_, begin, end, block_.data());
      for (std::size_t r = begin; r < end; ++r) {
        hashes_[r - begin] = hasher_(row_in_block(r, begin), width_);
      }
      for (std::size_t r = begin; r < end; ++r) place(r, begin);
    }
    return std::move(first_);
  }

 private:
  const std::uint64_t* row_in_block(std::size_t r, std::size_t begin) const noexcept {
    return block_.data() + (r - begin) * width_;
  }

  // A row whose hash is new is a first occurrence at once; a row whose hash is known is
  // checked against that candidate; the rare row that differs from its candidate (a hash
  // collision) is resolved against every stored row of its hash.
  void place(std::size_t r, std::size_t begin) {
    const std::uint64_t hash = hashes_[r - begin];
    const std::uint64_t* words = row_in_block(r, begin);
    Slot* slot = table_set_.candidate(hash);
    if (slot == nullptr) {
      table_set_.insert(hash, r);
      first_[r] = r;
      return;
    }
    if (equal(words, *slot)) {
      first_[r] = slot->row;
      return;
    }
    std::size_t found = kEmpty;
    table_set_.any_of(hash, [&](Slot& s) {
      if (!equal(words, s)) return false;
      found = s.row;
      return true;
    });
    if (found != kEmpty) {
      first_[r] = found;
    } else {
      table_set_.insert(hash, r);
      first_[r] = r;
    }
  }

  // Whether `words` are the packed words of the slot's row. Candidates are first
  // occurrences scattered over the table; a copy of each one's packed row, made on first
  // use, keeps what rows are compared against contiguous. Rows never used as candidates
  // (every row of a table without repeats) are never copied.
  bool equal(const std::uint64_t* words, Slot& slot) {
    if (slot.packed == kUnpacked) {
      slot.packed = packed_.size();
      packed_.resize(packed_.size() + width_);
      pack_rows(table_, slot.row, slot.row + 1, packed_.data() + slot.packed);
    }
    return std::equal(words, words + width_, packed_.data() + slot.packed);
  }

  const RowTable& table_;
  RowHasher hasher_;
  std::size_t width_;
  std::size_t block_rows_;
  std::vector<std::uint64_t> block_;
  std::vector<std::uint64_t> hashes_;
  FirstRows table_set_;
  std::vector<std::size_t> first_;
  std::vector<std::uint64_t> packed_;  // packed candidate rows, one after the other
};

}  // namespace

void pack_rows(const RowTable& table, std::size_t begin, std::size_t end, std::uint64_t* out) {
  const std::size_t width = table.width();
  const std::span<const std::span<const std::uint8_t>> bytes = table.bytes;
  std::size_t word = 0;
  for (std::size_t k = 0; k < bytes.size(); k += 8, ++word) {
    pack_byte_group(bytes.subspan(k, std::min<std::size_t>(8, bytes.size() - k)), begin, end,
                    out + word, width);
  }
  for (const std::span<const double> c : table.floats) {
    for (std::size_t r = begin; r < end; ++r) out[(r - begin) * width + word] = float_word(c[r]);
    ++word;
  }
}

std::uint64_t hash_row(const std::uint64_t* row, std::size_t width) noexcept {
  // Two independent lanes halve the chain of dependent multiplications.
  std::uint64_t a = 0x243f6a8885a308d3ULL;
  std::uint64_t b = 0x13198a2e03707344ULL;
  std::size_t i = 0;
  for (; i + 2 <= width; i += 2) {
    a = mix(a, row[i]);
    b = mix(b, row[i + 1]);
  }
  if (i < width) a = mix(a, row[i]);
  return finish(a ^ std::rotl(b, 31));
}

std::vector<std::size_t> find_duplicates_with(const RowTable& table, RowHasher hasher) {
  return Finder(table, hasher).run();
}

std::vector<std::size_t> find_duplicates(const RowTable& table) {
  return find_duplicates_with(table, hash_row);
}

}  // namespace zelkmodel::core::internal
