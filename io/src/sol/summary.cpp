/*
 * Appends the sample counts and, when there is a timing, its total and QPU seconds. The block
 * opens with two newlines so that it can directly follow other text.
 */
#include "sol/seconds.hpp"
#include "zelkmodel/io/solution_text.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::io {

void append_summary_block(std::string& out, const core::Solution& solution) {
  out += "\n\nTotal samples: ";
  types::append_integer(out, solution.n_samples());
  out += "\nUnique samples: ";
  types::append_integer(out, std::uint64_t{solution.num_rows()});
  out += "\nTotal variables: ";
  types::append_integer(out, std::uint64_t{solution.num_columns()});
  if (!solution.timing()) return;
  out += "\n\nTiming:\nTotal: ";
  const Result<core::Duration> total = solution.timing()->total();
  // A total that cannot be computed is written as zero, so the block is still completed.
  types::append_number(out, total ? sol::seconds(*total) : 0.0);
  out += 's';
  if (solution.timing()->qpu) {
    out += "\nQPU: ";
    types::append_number(out, *solution.timing()->qpu);
    out += 's';
  }
}

std::string summary_block(const core::Solution& solution) {
  std::string out;
  append_summary_block(out, solution);
  return out;
}

}  // namespace zelkmodel::io
