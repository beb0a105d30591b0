#include "zelkmodel/core/internal/keyed_hash.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zelkmodel::core::internal {
namespace {

// Prints the key for KeyedHash.KeyIsDrawnPerProcessUnlessFixed, which runs it in a child.
TEST(KeyedHash, DISABLED_PrintKey) {
  std::cout << "key " << kHashKey.k0 << ' ' << kHashKey.k1 << std::endl;
}

std::string child_key(const char* fixed) {
  std::string command =
      fixed == nullptr ? "env -u ZM_HASH_KEY " : std::string("env ZM_HASH_KEY=") + fixed + " ";
  command += "'" + std::filesystem::read_symlink("/proc/self/exe").string() + "'";
  command += " --gtest_also_run_disabled_tests --gtest_filter=KeyedHash.DISABLED_PrintKey";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    if (std::string(buffer).starts_with("key ")) out = buffer;
  }
  pclose(pipe);
  return out;
}

TEST(KeyedHash, KeyIsDrawnPerProcessUnlessFixed) {
  const std::string a = child_key(nullptr);
  const std::string b = child_key(nullptr);
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
  EXPECT_EQ(child_key("7"), child_key("7"));
  EXPECT_NE(child_key("7"), child_key("8"));
}

// Every byte of a name and its length reach the hash: names that differ in one byte, or only
// in trailing zero bytes, hash apart at every length around the word sizes.
TEST(KeyedHash, EveryByteAndTheLengthCount) {
  std::set<std::uint64_t> seen;
  std::size_t made = 0;
  for (std::size_t length = 0; length <= 40; ++length) {
    const std::string zeros(length, '\0');
    seen.insert(hash_name(zeros));
    ++made;
    for (std::size_t at = 0; at < length; ++at) {
      std::string name = zeros;
      name[at] = 'x';
      seen.insert(hash_name(name));
      ++made;
    }
  }
  EXPECT_EQ(seen.size(), made);
}

TEST(KeyedHash, ShortNamesHashFromTheirWords) {
  for (const std::string name : {"", "a", "abcd", "abcdefg", "abcdefgh", "abcdefghijklmnop"}) {
    SCOPED_TRACE(name);
    std::uint64_t words[2];
    name_words(name, words);
    EXPECT_EQ(hash_name_words(words, name.size()), hash_name(name));
  }
}

// Names of lengths n and n + 1 whose words differ by exactly what the length changes, and
// which share all the rest: where the hash xors the length into a word the names choose (the
// second word of a short name, the last word of a long one), such a pair hashes alike under
// every key. n + 1 bytes are shifted copies of the n bytes past the first block (8 bytes for
// a short name, 16 for a long one), whose words the longer name xors with the difference the
// length makes in the long path's starting value; every other byte is 'b'.
std::pair<std::string, std::string> names_whose_words_cancel_the_length(std::size_t n) {
  const std::size_t block = n < 16 ? 8 : 16;
  const std::uint64_t start = n < 16 ? 0 : (n * kHashK1) ^ ((n + 1) * kHashK1);
  const auto start_byte = [&](std::size_t i) {
    return i < 8 ? static_cast<char>(start >> (8 * i)) : '\0';
  };
  const auto length_byte = [&](std::size_t j) {  // xored into byte j of the shorter name
    return j == n - 8 ? static_cast<char>(n ^ (n + 1)) : '\0';
  };
  std::string a(n, 'b');
  std::string b(n + 1, 'b');
  for (std::size_t i = n - block + 1; i < block; ++i) {
    a[i] = static_cast<char>(a[i - 1] ^ length_byte(i - 1) ^ start_byte(i));
  }
  for (std::size_t i = 0; i < block; ++i) b[i] = static_cast<char>(a[i] ^ start_byte(i));
  for (std::size_t i = block; i <= n; ++i) b[i] = static_cast<char>(a[i - 1] ^ length_byte(i - 1));
  return {a, b};
}

// Lists of n and n + 1 ids, the longer one the shorter with a 0 appended and its first two
// ids xored with the difference the length makes in the starting value.
std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>> ids_whose_words_cancel_the_length(
    std::uint32_t n) {
  std::vector<std::uint32_t> a(n);
  for (std::uint32_t k = 0; k < n; ++k) a[k] = 7 * k + 1;
  std::vector<std::uint32_t> b = a;
  b.push_back(0);
  const std::uint64_t start = (n * kHashK1) ^ ((n + 1) * kHashK1);
  b[0] ^= static_cast<std::uint32_t>(start);
  b[1] ^= static_cast<std::uint32_t>(start >> 32);
  return {a, b};
}

// Run by KeyedHash.NextLengthsHashApartUnderTwoKeys in children with fixed keys.
TEST(KeyedHash, DISABLED_NextLengthsHashApart) {
  EXPECT_NE(hash_name("abcdcbbbwxyz"), hash_name("abcdcbbbbwxyz"));
  for (std::size_t n = 8; n < 31; ++n) {
    if (n == 16) continue;  // 16 bytes take the short path, 17 the long one
    SCOPED_TRACE(n);
    const auto [a, b] = names_whose_words_cancel_the_length(n);
    EXPECT_NE(hash_name(a), hash_name(b));
    if (n < 16) {
      std::uint64_t wa[2];
      std::uint64_t wb[2];
      name_words(a, wa);
      name_words(b, wb);
      EXPECT_EQ(wa[0], wb[0]);
      EXPECT_EQ(wa[1] ^ wb[1], n ^ (n + 1));
      EXPECT_NE(hash_name_words(wa, a.size()), hash_name_words(wb, b.size()));
    }
  }
  for (const std::uint32_t n : {1, 2, 3, 5, 6, 7}) {
    SCOPED_TRACE(n);
    const auto [a, b] = ids_whose_words_cancel_the_length(n);
    EXPECT_NE(hash_ids(a), hash_ids(b));
  }
}

TEST(KeyedHash, NextLengthsHashApartUnderTwoKeys) {
  for (const char* key : {"1", "2"}) {
    SCOPED_TRACE(key);
    const std::string command = std::string("env ZM_HASH_KEY=") + key + " '" +
                                std::filesystem::read_symlink("/proc/self/exe").string() +
                                "' --gtest_also_run_disabled_tests"
                                " --gtest_filter=KeyedHash.DISABLED_NextLengthsHashApart";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    EXPECT_EQ(pclose(pipe), 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test."), std::string::npos) << out;
  }
}

TEST(KeyedHash, IdListsHashByOrderAndLength) {
  const std::vector<std::vector<std::uint32_t>> lists = {
      {}, {0}, {0, 0}, {0, 0, 0}, {1, 2, 3}, {3, 2, 1}, {1, 2}, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 6}};
  std::set<std::uint64_t> seen;
  for (const auto& ids : lists) seen.insert(hash_ids(ids));
  EXPECT_EQ(seen.size(), lists.size());
  EXPECT_NE(hash_id(1), hash_id(std::uint64_t{1} << 32));
}

}  // namespace
}  // namespace zelkmodel::core::internal
