#include "zelkmodel/core/internal/keyed_hash.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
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
