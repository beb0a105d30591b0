// shown_refusal.hpp: what the reader targets check of every refusal they meet.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "zelkmodel/error/bounded_quote.hpp"
#include "zelkmodel/error/result.hpp"

namespace zelkmodel::translate::fuzz {

/// Aborts unless `error` shows its quotes of the input escaped and bounded.
inline void check_shown(const ZelkModelError& error) {
  const std::string shown = error.display();
  if (error::shows_as_is(shown) && shown.size() <= error::kErrorTextBytes) return;
  std::fprintf(stderr, "a refusal shows a hidden character or runs long: %s\n", shown.c_str());
  std::abort();
}

}  // namespace zelkmodel::translate::fuzz
