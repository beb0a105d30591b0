/*
 * Reads and appends the values of a single typed column. `data` converts each stored value through
 * double to the element type, while `push` takes only an assignment holding exactly that type.
 */
#include "zelkmodel/core/col_element.hpp"

#include <string>

#include "solution/element_conversion.hpp"

namespace zelkmodel::core {

template <ColElementType T>
std::vector<T> ColElement<T>::data() const {
  std::vector<T> out;
  out.reserve(values_.size());
  for (const Stored x : values_) out.push_back(internal::to_element<T>(static_cast<double>(x)));
  return out;
}

template <ColElementType T>
Status ColElement<T>::push(const Assignment& a) {
  // No numeric conversion is tried: an int64 assignment is refused by a double column, and the
  // error names the assignment's kind.
  const T* v = std::get_if<T>(&a.value());
  if (v == nullptr) return fail(ErrorKind::Dtype, std::string(kind_word(a.kind())));
  values_.push_back(static_cast<Stored>(*v));
  return {};
}

template class ColElement<std::uint8_t>;
template class ColElement<std::int8_t>;
template class ColElement<std::int64_t>;
template class ColElement<double>;

}  // namespace zelkmodel::core
