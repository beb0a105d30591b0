/*
 * Supplies the debug text of a held Python object and the wording for a failed pass attribute.
 */
#include "transform/callback.hpp"

#include <charconv>
#include <cstdint>
#include <string>

#include "binding/args.hpp"
#include "binding/exceptions.hpp"

namespace zelkmodel::python {
std::string debug_object(const PyObject* o) {
  // Two hexadecimal digits per byte fit the largest address, so the conversion cannot run out of
  // room.
  char digits[2 * sizeof(std::uintptr_t)];
  const auto address = reinterpret_cast<std::uintptr_t>(o);
  const auto end = std::to_chars(digits, digits + sizeof digits, address, 16).ptr;
  std::string out = "Py(0x";
  out.append(digits, end);
  out += ')';
  return out;
}

bool rewrap_attribute_error(const char* attr) {
  return rewrap_type_error_as("attribute '" + std::string(attr) + "' of a pass: ");
}

}  // namespace zelkmodel::python
