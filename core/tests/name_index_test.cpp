#include "zelkmodel/core/internal/name_index.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelkmodel::core::internal {
namespace {

// Names kept outside the index, as a sample's entries keep theirs, some repeated: the first
// id of each name stays, through the growth of the table, and `find` agrees.
TEST(NameIndex, FindOrInsertKeepsTheFirstIdOfEachName) {
  std::vector<std::string> kept;
  const auto name_of = [&](std::uint32_t id) { return std::string_view(kept[id]); };
  NameIndex index;
  for (int round = 0; round < 2; ++round) {
    for (int k = 0; k < 1000; ++k) {
      const std::string name = "n" + std::to_string(k) + std::string(k % 20, 'x');
      const auto id = static_cast<std::uint32_t>(kept.size());
      const std::optional<std::uint32_t> found = index.find_or_insert(name, id, name_of);
      if (round == 0) {
        ASSERT_FALSE(found.has_value()) << name;
        kept.push_back(name);
      } else {
        ASSERT_EQ(found, std::optional<std::uint32_t>(k)) << name;
      }
      EXPECT_EQ(index.find(name, name_of), std::optional<std::uint32_t>(k)) << name;
    }
  }
  EXPECT_EQ(index.size(), 1000u);
  EXPECT_FALSE(index.find("n1000", name_of).has_value());
}

}  // namespace
}  // namespace zelkmodel::core::internal
