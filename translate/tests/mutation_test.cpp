// Bounded mutations of the example files (truncations, swapped lines, changed, inserted and
// removed bytes): each reader gives a model or an error, never a fault, and a model it
// gives holds only variables of its environment and can be written again.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "zelkmodel/translate/lp_translator.hpp"
#include "zelkmodel/translate/mps_translator.hpp"

namespace zelkmodel::translate {
namespace {

constexpr int kRandomMutations = 3000;

// Bytes that mean something to one of the readers, and some that are no valid UTF-8.
constexpr std::string_view kAlphabet =
    "[]()^*/:\\\n\r\t <=>+-.eE0129xyzNMLGE'*MARKERINTORGFRBV\xff\xc3\xa9\xe3\x80\x80";

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t k = 0; k < lines.size(); ++k) out += (k == 0 ? "" : "\n") + lines[k];
  return out;
}

std::vector<std::string> mutations(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t n = 0; n < text.size(); ++n) out.push_back(text.substr(0, n));
  const std::vector<std::string> lines = split_lines(text);
  for (std::size_t k = 0; k + 1 < lines.size(); ++k) {
    std::vector<std::string> swapped = lines;
    std::swap(swapped[k], swapped[k + 1]);
    out.push_back(join_lines(swapped));
    swapped = lines;
    swapped.erase(swapped.begin() + static_cast<std::ptrdiff_t>(k));
    out.push_back(join_lines(swapped));
  }
  std::mt19937 rng(20240611);
  const auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  for (int k = 0; k < kRandomMutations; ++k) {
    std::string m = text;
    const std::size_t edits = 1 + pick(4);
    for (std::size_t e = 0; e < edits && !m.empty(); ++e) {
      const std::size_t at = pick(m.size());
      const char c =
          pick(4) == 0 ? static_cast<char>(pick(256)) : kAlphabet[pick(kAlphabet.size())];
      switch (pick(3)) {
        case 0:
          m[at] = c;
          break;
        case 1:
          m.insert(m.begin() + static_cast<std::ptrdiff_t>(at), c);
          break;
        default:
          m.erase(at, 1 + pick(3));
          break;
      }
    }
    out.push_back(std::move(m));
  }
  return out;
}

template <class Translator>
void survive(const char* file) {
  SCOPED_TRACE(file);
  std::size_t models = 0;
  for (const std::string& text : mutations(testing::fixture(file))) {
    Result<core::Model> m = Translator::translate(text);
    if (!m) continue;
    ++models;
    // Reads every stored id through the environment: a foreign id would be a fault.
    (void)testing::terms(m->objective);
    for (const auto& [key, c] : m->constraints) (void)testing::terms(c.lhs);
    (void)Translator::build_string(*m);
  }
  EXPECT_GT(models, 0u);
}

TEST(Mutation, LpReaderSurvives) {
  survive<LpTranslator>("demo.lp");
  survive<LpTranslator>("sections.lp");
}

TEST(Mutation, MpsReaderSurvives) {
  survive<MpsTranslator>("demo.mps");
  survive<MpsTranslator>("quadratic.mps");
}

}  // namespace
}  // namespace zelkmodel::translate
