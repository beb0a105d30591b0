#include "zelkmodel/core/sqids.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

namespace zelkmodel::core {
namespace {

inline constexpr std::uint64_t kI64Max = std::numeric_limits<std::int64_t>::max();
inline constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

struct Case {
  std::string_view why;
  std::vector<std::uint64_t> numbers;
  std::string_view expected;
};

std::vector<std::uint64_t> iota_numbers(std::uint64_t count) {
  std::vector<std::uint64_t> numbers(count);
  std::iota(numbers.begin(), numbers.end(), std::uint64_t{0});
  return numbers;
}

// Expected codes come from the Python `sqids` package with default settings. It rejects numbers
// above INT64_MAX in its public encode(), so those were produced by its internal encoder and
// checked to decode back to the input. "Unblocked" notes give the code before the block list
// rejected it and the word that did so.
std::vector<Case> cases() {
  return {
      {"empty list", {}, ""},
      {"zero", {0}, "bM"},
      {"one", {1}, "Uk"},
      {"largest one-digit number in base 61", {60}, "cc"},
      {"smallest two-digit number in base 61", {61}, "Ukp"},
      {"alphabet size", {62}, "bnn"},
      {"repeated numbers use reshuffled separators", {0, 0}, "SvIz"},
      {"several numbers", {1, 2, 3}, "86Rf07"},
      {"more numbers than alphabet letters", iota_numbers(100),
       "iPDjfx9tCly2b0HKAAmOrwkl7RucWXsIGZ68AslVAwxdGB6ua5Nw60t3zxVjXAnJ1NgwXABfs9AVtV9XW5OJQxuHg2"
       "VXmFYr5k48OMuGyesD3UETwUsqbtGXCJp6yCssOsAgMDpf0ZwUgx9JEczPzMrb9PIGcLPjwmH7xaWOpdQmk1zHw4XM"
       "RX6MOh1s96qWVxdb9fdEvat4KzHINW7VMoglaKdCy3z5bnEsVYEQxl4ICjo"},
      {"INT64_MAX", {kI64Max}, "AqkYhRmbHpEX"},
      {"INT64_MAX around zero", {kI64Max, 0, kI64Max}, "CuaMqvAPlJnDSJr9lqFQvLPnBC"},
      {"INT64_MAX + 1", {kI64Max + 1}, "pXFNc5r689z6"},
      {"UINT64_MAX", {kU64Max}, "eIkvoXH40Lmd"},
      {"UINT64_MAX around zero", {kU64Max, 0, kU64Max}, "i8CRgcNUwyeGDafwrOc67H1Pmp"},

      // First attempt hits the block list.
      {"unblocked 'slut' is the whole word", {125256}, "Aoca"},
      {"unblocked 'CocK': matching ignores case", {15583}, "rxzk"},
      {"unblocked 'ARsE': four-letter code equal to a word", {1, 53}, "Q8AM"},
      {"unblocked 'Ot7Lhcrapi3...': letter-only word inside the code",
       {1385922184387201096, 8338810336036686371, 7337268310858575057},
       "4a1UEzyJLlqFOsIzJRHCaUDWl92R2244Btdv"},
      {"unblocked 'F1GaC': word with a digit ('f1ga') at the start", {26, 157}, "9TFuJ"},
      {"unblocked 'Wr...vbo0B': word with a digit ('bo0b') at the end",
       {7658495134640312348, 3859742641046914554, 8238661835001411073},
       "3yQXXjAomBaZWWCfYvE3e7r3pTjcY8U9BaOp"},
      {"two re-attempts: 'ARSetk' ('arse') then 'Q8CRap' ('crap')", {20210271}, "5sr8JL"},

      // Contains a block-list word but is accepted.
      {"three-letter word ('cum') only blocks an exact match", {4608}, "PcUM"},
      {"word with a digit ('t0pa') in the middle does not block",
       {7656737560020435105, 937, 421, 802, 357186, 862050540840942364, 28733091808165219, 234330},
       "7ve6ePpIYHB6dMYDhy7HY4Z2bRginK2T0PAIttHoNU0WFef0APooi2"},
  };
}

TEST(Sqids, Behaviour) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(sqids_encode(c.numbers), c.expected);
  }
}

}  // namespace
}  // namespace zelkmodel::core
