/*
 * Builds linear parts over one or two variables and renders them as debug text.
 */
#include "zelkmodel/core/linear.hpp"

#include "expression/debug_text.hpp"

namespace zelkmodel::core {

Linear Linear::for_var(VarId id, double bias) {
  Linear out;
  out.add(id, bias);
  return out;
}

Linear Linear::for_vars(VarId a, double bias_a, VarId b, double bias_b) {
  Linear out;
  // Equal ids share one entry: coefficients 2 and 3 give 5.
  if (a == b) {
    out.add(a, bias_a + bias_b);
  } else if (a < b) {
    // Appending in ascending id order keeps the entries sorted without a search.
    out.biases_.push_back(a, bias_a);
    out.biases_.push_back(b, bias_b);
  } else {
    out.biases_.push_back(b, bias_b);
    out.biases_.push_back(a, bias_a);
  }
  return out;
}

std::string Linear::debug(bool multiline) const {
  return internal::debug_record("Linear", {{"biases", biases_.debug(multiline)}}, multiline);
}

}  // namespace zelkmodel::core
