// environment.hpp (version 0): the environment message every environment is written with,
// alone or nested in a model message.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "versions/environment_message.hpp"

namespace zelkmodel::serializer::v0 {

/// `SerEnvironment`, version 0: `varcount` and the typed lists, `variables_len` (19: 1 + the
/// largest id, 1 without variables), `ghosts` (20: the ids below the largest id that no
/// variable has, 0 excepted), and the twins as variables of their own (21 ids, 22 names).
/// `parse` skips tags other than 2 to 22; `extract` gives the next id 1 + the largest id.
struct SerEnvironment : internal::EnvironmentMessage<SerEnvironment> {
  std::vector<std::uint32_t> inverted_binary;
  std::vector<std::string_view> inverted_binary_names;
  std::uint64_t variables_len = 0;
  std::vector<std::uint32_t> ghosts;

  // The version's own part of the codec (see `internal::EnvironmentVersion`).
  void note(std::span<const core::VarId> ids, std::size_t k, const core::Variable& v) {
    const std::uint64_t id = ids[k];
    for (std::uint64_t g = k == 0 ? 1 : std::uint64_t{ids[k - 1]} + 1; g < id; ++g) {
      ghosts.push_back(static_cast<std::uint32_t>(g));
    }
    variables_len = std::max(variables_len, id + 1);
    if (v.vtype == core::Vtype::InvertedBinary) {
      inverted_binary.push_back(ids[k]);
      inverted_binary_names.push_back(v.name.view());
    }
  }
  void finish(const core::Environment& /*env*/) {
    variables_len = std::max<std::uint64_t>(variables_len, 1);
  }
  template <class Sink>
  void write_own_fields(Sink& sink) const {
    sink.uint64_field(19, variables_len);
    sink.packed_varints(20, ghosts);
    sink.packed_varints(21, inverted_binary);
    sink.repeated_strings(22, inverted_binary_names);
  }
  void read_own_field(WireReader& r) {
    switch (r.field()) {
      case 19:
        r.read("variables_len", variables_len);
        break;
      case 20:
        r.read("ghosts", ghosts);
        break;
      case 21:
        r.read("inverted_binary", inverted_binary);
        break;
      case 22:
        r.read("inverted_binary_names", inverted_binary_names);
        break;
      default:
        break;
    }
  }
  // The Binary variables, then each twin linked to the binary variable whose name it
  // carries after its "~".
  [[nodiscard]] Status add_binaries(internal::Records& records, core::CancelPoll& poll) const;
  // Version 0 carries no next id: the ids in use decide it.
  [[nodiscard]] static std::optional<core::VarId> next_id() noexcept { return std::nullopt; }
  [[nodiscard]] std::span<const std::uint32_t> skipped_ids() const noexcept { return ghosts; }
};

static_assert(internal::EnvironmentVersion<SerEnvironment>);

}  // namespace zelkmodel::serializer::v0
