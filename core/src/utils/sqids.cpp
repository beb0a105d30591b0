// Sqids encoder for the default configuration.
#include "zelkmodel/core/sqids.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sqids_data.inc"
#include "zelkmodel/error/internal_fault.hpp"

namespace zelkmodel::core {
namespace {

using sqids_data::kSqidsDefaultAlphabet;
using sqids_data::kSqidsDefaultBlocklist;

struct BlockedWord {
  std::string word;  // Lower-cased.
  bool has_digit;    // Words with digits only block at the start or end of a code.
};

struct SqidsTables {
  std::string alphabet;  // The default alphabet after the initial shuffle.
  std::vector<BlockedWord> blocklist;
};

char to_lower(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Deterministic permutation; applied to the alphabet at start-up and again between numbers.
void shuffle(std::string& chars) noexcept {
  const std::size_t n = chars.size();
  for (std::size_t i = 0, j = n - 1; j > 0; ++i, --j) {
    const std::size_t r =
        (i * j + static_cast<unsigned char>(chars[i]) + static_cast<unsigned char>(chars[j])) % n;
    std::swap(chars[i], chars[r]);
  }
}

SqidsTables build_tables() {
  SqidsTables tables;
  tables.alphabet = std::string(kSqidsDefaultAlphabet);
  shuffle(tables.alphabet);

  std::string lower_alphabet(kSqidsDefaultAlphabet);
  std::ranges::transform(lower_alphabet, lower_alphabet.begin(), to_lower);
  // Words that can never appear in a code are dropped so each check scans fewer words.
  for (const std::string_view raw : kSqidsDefaultBlocklist) {
    if (raw.size() < 3) continue;
    BlockedWord entry{std::string(raw), false};
    std::ranges::transform(entry.word, entry.word.begin(), to_lower);
    const bool representable = std::ranges::all_of(
        entry.word, [&](char c) { return lower_alphabet.find(c) != std::string::npos; });
    if (!representable) continue;
    entry.has_digit = std::ranges::any_of(entry.word, is_digit);
    tables.blocklist.push_back(std::move(entry));
  }
  return tables;
}

const SqidsTables& tables() {
  static const SqidsTables kTables = build_tables();
  return kTables;
}

bool is_blocked(std::string_view code, const std::vector<BlockedWord>& blocklist) {
  std::string id(code);
  std::ranges::transform(id, id.begin(), to_lower);
  for (const BlockedWord& entry : blocklist) {
    const std::string_view word = entry.word;
    if (word.size() > id.size()) continue;
    if (id.size() <= 3 || word.size() <= 3) {
      if (id == word) return true;
    } else if (entry.has_digit) {
      if (id.starts_with(word) || id.ends_with(word)) return true;
    } else if (id.find(word) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Appends `value` written in base `digits.size()`, most significant digit first.
void append_number(std::string& out, std::uint64_t value, std::string_view digits) {
  const std::size_t start = out.size();
  do {
    out.push_back(digits[value % digits.size()]);
    value /= digits.size();
  } while (value != 0);
  std::reverse(out.begin() + static_cast<std::ptrdiff_t>(start), out.end());
}

}  // namespace

std::string sqids_encode(std::span<const std::uint64_t> numbers) {
  if (numbers.empty()) return {};
  const SqidsTables& t = tables();
  const std::size_t n = t.alphabet.size();

  // Reduced as it goes so that no length of input can overflow the sum.
  std::size_t base_offset = numbers.size() % n;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const auto c = static_cast<unsigned char>(t.alphabet[numbers[i] % n]);
    base_offset = (base_offset + c + i % n) % n;
  }

  // Each re-attempt shifts the starting offset by one; like the reference, give up after n + 1.
  for (std::size_t increment = 0; increment <= n; ++increment) {
    const std::size_t offset = (base_offset + increment) % n;
    std::string alphabet = t.alphabet.substr(offset) + t.alphabet.substr(0, offset);
    const char prefix = alphabet.front();
    std::ranges::reverse(alphabet);

    std::string code(1, prefix);
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      // The first character is reserved as the separator, so numbers use the other n - 1.
      append_number(code, numbers[i], std::string_view(alphabet).substr(1));
      if (i + 1 < numbers.size()) {
        code.push_back(alphabet.front());
        shuffle(alphabet);
      }
    }
    if (!is_blocked(code, t.blocklist)) return code;
  }
  error::internal_fault("sqids_encode: every attempt hit the block list");
}

}  // namespace zelkmodel::core
