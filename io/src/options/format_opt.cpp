/*
 * Maps option words to enum values by exact match, with nullopt for other text, and passes work
 * counts on to a poll.
 */
#include "zelkmodel/io/format_opt.hpp"

namespace zelkmodel::io {

bool RenderPoll::pass_on(std::uint64_t units) noexcept {
  // The part of the block already used counts together with `units`; then a full block starts.
  const std::uint64_t counted = kBlock - left_ + units;
  left_ = kBlock;
  return poll_.cancelled(counted);
}

std::optional<PrintLayout> parse_print_layout(std::string_view text) noexcept {
  if (text == "row") return PrintLayout::Row;
  if (text == "column") return PrintLayout::Column;
  return std::nullopt;
}

std::optional<ShowMetadata> parse_show_metadata(std::string_view text) noexcept {
  if (text == "before") return ShowMetadata::Before;
  if (text == "after") return ShowMetadata::After;
  if (text == "hide") return ShowMetadata::Hide;
  return std::nullopt;
}

}  // namespace zelkmodel::io
