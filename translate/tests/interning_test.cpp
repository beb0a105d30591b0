// The readers' name table: dense ids in order of first appearance, found again by their text.
#include "model/interning.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace zelkmodel::translate::internal {
namespace {

// Names of every length around the part kept beside the hash (16 bytes), sharing long
// prefixes, with NUL bytes and the empty name; entered one by one and in batches of any
// size, checked against a map.
TEST(NameTable, IdsFollowFirstAppearance) {
  std::mt19937 rng(31);
  std::vector<std::string> pool = {"", std::string(1, '\0'), std::string("a\0b", 3)};
  for (int k = 0; k < 3000; ++k) {
    std::string name(rng() % 24, 'x');
    for (char& c : name) c = std::string_view("xy_\0", 4)[rng() % 4];
    pool.push_back(name);
  }
  NameTable table;
  std::unordered_map<std::string, std::uint32_t> expected;
  std::vector<std::string> order;
  for (int k = 0; k < 2000; ++k) {
    std::vector<std::string_view> batch(1 + rng() % 150);
    std::vector<std::uint32_t> want;
    for (std::string_view& name : batch) {
      name = pool[rng() % pool.size()];
      const auto [it, fresh] =
          expected.try_emplace(std::string(name), static_cast<std::uint32_t>(order.size()));
      if (fresh) order.emplace_back(name);
      want.push_back(it->second);
    }
    std::vector<std::uint32_t> ids(batch.size());
    if (k % 2 == 0) {
      table.intern_all(batch, ids);
    } else {
      for (std::size_t i = 0; i < batch.size(); ++i) ids[i] = table.intern(batch[i]).first;
    }
    ASSERT_EQ(ids, want);
  }
  ASSERT_EQ(table.size(), order.size());
  for (const auto& [name, id] : expected) {
    ASSERT_EQ(table.find(name), id);
    ASSERT_EQ(table.name(id), name);
  }
  EXPECT_EQ(table.find("not there"), std::nullopt);
  EXPECT_EQ(table.take_names(), order);
  EXPECT_EQ(table.size(), 0u);
}

}  // namespace
}  // namespace zelkmodel::translate::internal
