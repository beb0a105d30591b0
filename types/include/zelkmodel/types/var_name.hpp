// var_name.hpp: the name of a variable.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace zelkmodel::types {

/// An owned variable name (UTF-8). The inverted twin of a binary variable is named "~"
/// followed by that variable's name; user names never start with "~".
class VarName {
 public:
  VarName() = default;
  explicit VarName(std::string text) : text_(std::move(text)) {}
  explicit VarName(std::string_view text) : text_(text) {}
  explicit VarName(const char* text) : text_(text) {}

  /// "~" followed by this name, unconditionally ("~x" gives "~~x").
  [[nodiscard]] VarName inverted() const { return VarName("~" + text_); }

  [[nodiscard]] const std::string& str() const noexcept { return text_; }
  [[nodiscard]] std::string_view view() const noexcept { return text_; }
  friend bool operator==(const VarName&, const VarName&) = default;

 private:
  std::string text_;
};

}  // namespace zelkmodel::types
