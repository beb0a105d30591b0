// number_text.hpp: the one text form of numbers used by every text and message.
#pragma once

#include <cstdint>
#include <string>

namespace zelkmodel::types {

/// Appends the shortest decimal text that reads back to `value`, written positionally
/// (never an exponent), whole values without a point: 1e23 gives "100000000000000000000000",
/// -0.5 gives "-0.5", 1e-7 gives "0.0000001", -0.0 gives "-0". NaN gives "NaN", the
/// infinities "inf" and "-inf".
void append_number(std::string& out, double value);

/// `append_number` into a new string.
[[nodiscard]] std::string number_text(double value);

/// Appends an integer in decimal.
void append_integer(std::string& out, std::int64_t value);
void append_integer(std::string& out, std::uint64_t value);

}  // namespace zelkmodel::types
